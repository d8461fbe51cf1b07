// The mtsurvey command line, read into what it asks for.
//
//   mtsurvey [OPTIONS] SHEET OUTPUT_ROOT
//   mtsurvey --sbatch [--tasks N] [OPTIONS] SHEET OUTPUT_ROOT
//   mtsurvey --status SHEET OUTPUT_ROOT
//
// A pure function of the arguments and of the Slurm array variables,
// which the program's main reads.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "driver/conversion/options.h"

// The Slurm array task this process is, as Slurm's variables tell it.
struct slurm_task {
  std::optional<std::string> id, min, count;  // SLURM_ARRAY_TASK_*
};

struct survey_command {
  enum kind { convert, sbatch, status, help, version, bad };
  kind action = bad;
  std::string problem;  // bad: the one line that tells why ("" for the usage)
  std::string sheet, root;
  // The conversion options passed to every station's conversion, as mtconv
  // takes them, and their values as mtconv reads them (-k or not: every
  // station goes on past a failing file unless --stop).
  std::vector<std::string> conversion;
  conversion_options options;
  bool stop = false;     // --stop: a station stops at its first failing file
  bool prune = false;    // --prune: the data sets kept so far are removed
  unsigned jobs = 0;     // -j: stations side by side; 0: one a processor
  unsigned threads = 0;  // --threads: each station's; 0: shared out
  bool force = false;
  unsigned task = 0, tasks = 1;  // this process converts stations i, i % tasks == task
  bool tasks_given = false;
  unsigned cpus_per_task = 2;  // --sbatch
};

survey_command parse_survey_command(std::span<const std::string> args,
                                    const slurm_task& slurm);

// The usage and options text.
extern const char* const survey_usage;
