/*
 * Builds one small three-channel data set and holds, as literals, the two reports expected from
 * it. The loop that makes the samples, the summary text and the CSV text describe the same 20
 * seconds but share no code, so a changed value or gap in the loop must be carried by hand into
 * both texts. The summary must be asked for with the base path the set was written to, because its
 * first line prints that path.
 */
#include "known.h"

#include <vector>

#include "helpers.h"

namespace qvtinfo_test {

bool write_known(const std::string& base) {
  const double m = missing;
  std::vector<double> bx, by, ex;
  for (int i = 0; i < 20; ++i) {
    const bool bx_missing = (i >= 5 && i <= 7) || i == 15 || i >= 18;
    const bool by_missing = (i >= 5 && i <= 7) || i == 12 || i >= 18;
    bx.push_back(bx_missing ? m : i == 16 ? 48123.457 : 10 + i);
    by.push_back(by_missing ? m : -100 + 0.25 * i);
    // Ex gets 14 values, for i = 4 to 17, and its offset of 4 in the write_set call puts the first
    // at 12:00:04. Its missing share is thus 3 of 14, 21.43%.
    if (i >= 4 && i <= 17)
      ex.push_back(i >= 5 && i <= 7 ? m : i == 9 ? 0.1 : 0.5 - 0.125 * i);
  }
  return write_set(base, may5_noon, 1000000,
                   {{1, "Bx", "nT", 3, 0, 1, 1, 0, bx},
                    {2, "By", "nT", 0, 0, 0.25, 1, -100, by},
                    {3, "Ex", "mV/km", 3, 4, 1, 1, 0, ex}});
}

// The means count valid samples alone: Bx is 48357.457 / 14 = 3454.104, Ex is -9.9 / 11 = -0.9.
std::string known_summary(const std::string& base) {
  return "data set  " + base + ".qvt\n"
      "site      S01\n"
      "position  latitude 4930.5012 N, longitude 02401.7700 E, height 315.4\n"
      "          49.508353, 24.029500 (decimal degrees)\n"
      "start     2019-05-05T12:00:00Z\n"
      "end       2019-05-05T12:00:19Z\n"
      "sampling  1s\n"
      "length    20 samples (20s)\n"
      "comment   -\n"
      "\n"
      "channel  name  unit   code  samples  missing   share  minimum    maximum       mean\n"
      "      1  Bx    nT     f4         20        6  30.00%       10  48123.457   3454.104\n"
      "      2  By    nT     u2         20        6  30.00%     -100     -95.75  -97.80357\n"
      "      3  Ex    mV/km  f4         14        3  21.43%   -1.625        0.1       -0.9\n"
      "\n"
      "gaps: 2 runs of samples missing on every channel, 5 samples (25.00%)\n"
      "  start                 end                   samples  span\n"
      "  2019-05-05T12:00:05Z  2019-05-05T12:00:07Z        3  3s\n"
      "  2019-05-05T12:00:18Z  2019-05-05T12:00:19Z        2  2s\n";
}

// A cell is empty both where a sample is missing and where Ex holds none, as in the first four
// rows.
const char* const known_csv =
    "time,Bx [nT],By [nT],Ex [mV/km]\n"
    "2019-05-05T12:00:00Z,10,-100,\n"
    "2019-05-05T12:00:01Z,11,-99.75,\n"
    "2019-05-05T12:00:02Z,12,-99.5,\n"
    "2019-05-05T12:00:03Z,13,-99.25,\n"
    "2019-05-05T12:00:04Z,14,-99,0\n"
    "2019-05-05T12:00:05Z,,,\n"
    "2019-05-05T12:00:06Z,,,\n"
    "2019-05-05T12:00:07Z,,,\n"
    "2019-05-05T12:00:08Z,18,-98,-0.5\n"
    "2019-05-05T12:00:09Z,19,-97.75,0.1\n"
    "2019-05-05T12:00:10Z,20,-97.5,-0.75\n"
    "2019-05-05T12:00:11Z,21,-97.25,-0.875\n"
    "2019-05-05T12:00:12Z,22,,-1\n"
    "2019-05-05T12:00:13Z,23,-96.75,-1.125\n"
    "2019-05-05T12:00:14Z,24,-96.5,-1.25\n"
    "2019-05-05T12:00:15Z,,-96.25,-1.375\n"
    "2019-05-05T12:00:16Z,48123.457,-96,-1.5\n"
    "2019-05-05T12:00:17Z,27,-95.75,-1.625\n"
    "2019-05-05T12:00:18Z,,,\n"
    "2019-05-05T12:00:19Z,,,\n";

}  // namespace qvtinfo_test
