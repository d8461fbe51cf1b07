// A second logger format, for tests only: it proves that a format is one
// folder and one row of a format table. A two-channel text logger that
// writes one record a line, an ISO 8601 time and two values:
//
//   2019-05-05T12:00:00 21453.125 -1732.5
//
// into files named "*.dat", one data set each, named after the file
// without ".dat"; the header comment names the logger.
#pragma once

#include "driver/engine/format.h"

namespace dual {

extern const logger_format descriptor;

}  // namespace dual
