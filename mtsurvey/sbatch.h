// The Slurm batch script that mtsurvey --sbatch prints: one array task a
// share of the stations, each running this program on its share.
//
//   #!/bin/sh
//   #SBATCH --job-name=mtsurvey
//   #SBATCH --array=0-2
//   #SBATCH --cpus-per-task=2
//   #SBATCH --output=/data/qvt/mtsurvey-%A_%a.log
//   exec '/usr/bin/mtsurvey' -r '/data/sheet.csv' '/data/qvt/'
//
// Slurm tells each task its number (SLURM_ARRAY_TASK_ID, _MIN, _COUNT),
// from which mtsurvey takes its share. Every path is absolute, so the
// script runs from any folder, and shell-quoted, so no path can add a
// word or a command to the script.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct sbatch_request {
  std::string program;  // mtsurvey's absolute path
  std::string sheet, root;  // absolute; root ends in its separator
  std::vector<std::string> options;  // passed to every task's mtsurvey
  unsigned tasks = 1, cpus_per_task = 2;
};

std::string sbatch_script(const sbatch_request& r);

// `text` as one word of the POSIX shell: in single quotes, each single
// quote written as '\''.
std::string shell_quoted(std::string_view text);

// False when `path` cannot be written in an #SBATCH line (a double quote,
// a backslash, a line end).
bool sbatch_path_fits(std::string_view path);
