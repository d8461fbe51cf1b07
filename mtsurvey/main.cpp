// mtsurvey: every station of a survey's sheet to QVT data sets, on one
// machine or as the tasks of a Slurm array. The work is survey()
// (mtsurvey/survey.h); main gives it the console, Slurm's variables and
// the program's own path, for the batch script it prints.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "mtsurvey/survey.h"

namespace {

std::optional<std::string> variable(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::string program_path(const char* argv0) {
  std::error_code ec;
  const std::filesystem::path self =
      std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return self.string();
  return std::filesystem::absolute(argv0 != nullptr ? argv0 : "mtsurvey", ec)
      .string();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv, argv + argc);
    slurm_task slurm;
    slurm.id = variable("SLURM_ARRAY_TASK_ID");
    slurm.min = variable("SLURM_ARRAY_TASK_MIN");
    slurm.count = variable("SLURM_ARRAY_TASK_COUNT");
    return survey(args, slurm, program_path(argc > 0 ? argv[0] : nullptr),
                  std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    std::cerr << "mtsurvey: out of memory\n";
  } catch (const std::exception& e) {
    std::cerr << "mtsurvey: an unforeseen error: " << e.what() << "\n";
  }
  return 1;
}
