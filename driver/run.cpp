#include "driver/run.h"

#include <iostream>
#include <string>
#include <vector>

#include "driver/lemi.h"
#include "driver/output.h"
#include "driver/read_ahead.h"
#include "driver/samples.h"
#include "driver/text.h"

namespace {

constexpr const char* version = "1.0.0";
constexpr const char* modified = "2019-05-05";

constexpr const char* usage =
    "Usage: mtconv /home/survey/LEMI/ /home/survey/qvt/ stn cmp\n"
    "  /home/survey/LEMI/ - input LEMI-424 directory\n"
    "  /home/survey/qvt/ - output QVT directory\n"
    "  stn - station name\n"
    "  cmp - components\n"
    "        0 - Bx, BY, Bz\n"
    "        1 - Bx, BY, Bz, Ex, Ey\n"
    "        2 - Bx, BY, Bz, Ex, Ey, Ex2, Ey2\n"
    "        3 - Bx, BY, Bz, Ex, Ey, Ex2, Ey2, Te,Tf\n";

// Exit statuses.
constexpr int ok = 0;
constexpr int failed = 1;
constexpr int bad_command_line = 2;

}  // namespace

std::optional<int> components_option(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t digits = i;
  int value = 0;  // held at 4 once out of range, so it cannot overflow
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value > 3 ? 4 : value * 10 + (text[i] - '0');
  if (i == digits) return std::nullopt;
  while (i < text.size() && is_space(text[i])) ++i;
  if (i != text.size()) return std::nullopt;
  if (negative && value != 0) return std::nullopt;
  if (value > 3) return std::nullopt;
  return value;
}

int run(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "mtconv, V" << version << "\n"
              << "Last modification: " << modified << "\n\n"
              << usage;
    return bad_command_line;
  }
  const std::string in_dir = slash(argv[1]);
  const std::string out_dir = slash(argv[2]);
  const std::string station = argv[3];
  const std::optional<int> cmp = components_option(argv[4]);
  if (!cmp) {
    std::cerr << "Select components : 0<cmp<4! " << "\n";
    return bad_command_line;
  }

  std::vector<std::string> names;
  if (!read_dir(in_dir, names)) {
    std::cerr << "LEMI-424 directory open error : " << in_dir << "\n";
    return failed;
  }
  if (names.empty()) {
    std::cerr << "No LEMI-424 txt files in " << in_dir << "\n";
    return ok;
  }

  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(in_dir + name);
  read_ahead files(paths, channels_of_option[*cmp]);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    std::cout << "0% ..........\nReading: " << paths[i] << "\n";
    lemi_samples samples(channels_of_option[*cmp]);
    if (!files.next(samples)) {
      std::cerr << "\n  Error opening LEMI-424 txt file \n";
      return failed;
    }
    std::cout << "20% ..........\nReading done!\n";
    if (const int status = write_set(samples, out_dir, station, *cmp, name);
        status != ok)
      return status;
  }
  return ok;
}
