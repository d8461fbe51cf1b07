// The samples of a data set as CSV text.
//
//   time,Bx [nT],By [nT]
//   2019-05-05T12:00:00Z,12.5,-3.25
//   2019-05-05T12:00:01Z,,-3.5          (Bx missing)
//
// One line per absolute sample index of the data set; values with the
// digits a single keeps, a missing value as an empty field.
#pragma once

#include <iosfwd>
#include <string>

#include "qvtinfo/dataset.h"

namespace qvtinfo {

// A heading field: quoted, with quotes doubled, only when it holds a
// comma, a quote or a line break.
std::string csv_field(const std::string& s);

// Writes the CSV text to os in chunks; memory stays at one block of
// samples and one chunk of text. A failed read stops the text where it is.
read_failure write_csv(std::ostream& os, const dataset& d,
                       int block = default_block);

}  // namespace qvtinfo
