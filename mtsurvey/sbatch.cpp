#include "mtsurvey/sbatch.h"

std::string shell_quoted(std::string_view text) {
  std::string q(1, '\'');
  for (const char c : text) {
    if (c == '\'')
      q.append("'\\''");
    else
      q.push_back(c);
  }
  q.push_back('\'');
  return q;
}

bool sbatch_path_fits(std::string_view path) {
  for (const char c : path)
    if (c == '"' || c == '\\' || c == '\n' || c == '\r') return false;
  return true;
}

std::string sbatch_script(const sbatch_request& r) {
  // #SBATCH lines are read by sbatch, not by the shell: a path there is
  // written in double quotes, which sbatch takes off, and a path holding
  // a double quote or a line end cannot be written there at all, nor one
  // holding a backslash, which sbatch takes as an escape inside the quotes
  // and so logs elsewhere (sbatch_path_fits). A '%' there is one of sbatch's patterns unless
  // doubled.
  std::string t = "#!/bin/sh\n#SBATCH --job-name=mtsurvey\n";
  t.append("#SBATCH --array=0-").append(std::to_string(r.tasks - 1));
  t.append("\n#SBATCH --cpus-per-task=").append(std::to_string(r.cpus_per_task));
  t.append("\n#SBATCH --output=\"");
  for (const char c : r.root) {
    if (c == '%') t.push_back('%');
    t.push_back(c);
  }
  t.append("mtsurvey-%A_%a.log\"\nexec ").append(shell_quoted(r.program));
  for (const std::string& o : r.options) t.append(" ").append(shell_quoted(o));
  t.append(" ").append(shell_quoted(r.sheet));
  t.append(" ").append(shell_quoted(r.root)).append("\n");
  return t;
}
