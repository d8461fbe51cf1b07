// The known fixture: 20 one-second samples from 05.05.2019 12:00:00 on
// three channels, with values and gaps chosen so that every figure of the
// summary and every CSV line can be written down by hand.
//
//   index   0-3   4   5-7   8-11  12   13-14  15   16   17   18-19
//   Bx       v    v    -     v     v     v     -    v    v     -
//   By       v    v    -     v     -     v     v    v    v     -
//   Ex      (not held) v  -  v     v     v     v    v    v   (not held)
//
// Bx (f4) is 10 + i except 48123.457 at 16; By (u2, scale 0.25, base
// -100) is -100 + i / 4; Ex (f4, offset 4) is 0.5 - i / 8 except 0.1 at
// 9. Missing on every channel, hence the gaps: 5-7 and 18-19.
#pragma once

#include <string>

namespace qvtinfo_test {

// Writes the fixture with base path `base`; false when the library refused.
bool write_known(const std::string& base);

// The whole summary text of the fixture, whose header is base + ".qvt".
std::string known_summary(const std::string& base);

// The whole CSV text of the fixture.
extern const char* const known_csv;

}  // namespace qvtinfo_test
