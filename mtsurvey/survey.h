// mtsurvey as a function: the command line and Slurm's array variables
// in, the exit status out, the texts on the two streams given.
//
//   std::ostringstream out, err;
//   survey({"mtsurvey", "-j", "4", "sheet.csv", "/data/qvt/"}, {}, out, err);
//
// Exit status: 0 when every station of this process's share is done (or
// up to date), 1 when some station failed (the others are converted all
// the same), 2 for a wrong command line or sheet (nothing converted).
// --status: 0 when every station of the sheet is done, 1 otherwise.
#pragma once

#include <ostream>
#include <span>
#include <string>

#include "mtsurvey/cli.h"

int survey(std::span<const std::string> args, const slurm_task& slurm,
           const std::string& program, std::ostream& out, std::ostream& err);
