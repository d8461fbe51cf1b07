// mtconv as a function: the command line in, the exit status out, the
// console texts on the two streams given. The command line is read into
// a conversion request, which the library converts (driver/program/conversion.h).
//
//   std::ostringstream out, err;
//   std::string converting;
//   run({"mtconv", "/home/survey/LEMI/", "/home/survey/qvt/", "S01", "1"},
//       out, err, product_formats(), converting);   // 0: all converted
//
// Exit status: 0 when every listed file was converted (or none was
// listed), 2 for a wrong command line, 1 for any other error, which
// stops the run at that file unless it goes on past failures.
//
// An allocation that fails is not an expected failure and is not caught
// here: the program's main tells it, naming `converting`, which holds the
// path of the file being converted until the run ends. Every data set
// not closed by then is left with its empty header.
#pragma once

#include <ostream>
#include <span>
#include <string>

#include "driver/engine/format.h"

int run(std::span<const std::string> args, std::ostream& out,
        std::ostream& err, format_table formats, std::string& converting);
