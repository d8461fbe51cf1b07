#include "driver/console.h"

#include <iostream>
#include <string>
#include <vector>

#include "driver/lemi424.h"
#include "driver/read_ahead.h"
#include "driver/text.h"
#include "mtconv_version.h"

namespace {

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

// The components option is not 0..3.
constexpr const char* components_message = "Select components : 0<cmp<4! ";

// Exit statuses.
constexpr int ok = 0;
constexpr int failed = 1;
constexpr int bad_command_line = 2;

// How an output pass that did not finish is told; `base` follows the
// text of the rows that name the data set.
struct failure_text {
  set_status status;
  const char* text;
  bool names_base;
};
constexpr failure_text failure_texts[] = {
    {set_status::no_records, "No valid records!", false},
    {set_status::invalid_time, "Invalid start or end time!", false},
    {set_status::end_not_after_start, "End time <= start time!", false},
    {set_status::range_too_long, "Time range too long!", false},
    {set_status::beyond_grid, "The number of samples > than EndTime-StartTime",
     false},
    {set_status::missing_channels, components_message, false},
    {set_status::create_failed, "QVT create error : ", true},
    {set_status::write_failed, "Data writing error", false},
    {set_status::close_failed, "QVT close error : ", true},
};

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

void console_progress::range(const DT::date& start, const DT::date& end) {
  // One text: standard error is unbuffered, each piece would be a write.
  std::cerr << "--- Start time : " + start.getstr(3) + "\n--- End time: " +
                   end.getstr(3) + "\n";
}

void console_progress::sampling(const DT::time& interval) {
  // Progress lines are not flushed one by one: on a terminal each line
  // shows as it is written, and into a pipe or file they go out together.
  std::cout << "Sampling: " << interval.get() << "\n";
}

void console_progress::samples(int grid_seconds) {
  std::cout << "Number of samples: " << grid_seconds << "\n";
}

void console_progress::output(const std::string& base) {
  std::cout << "Output: " << base << "\n";
}

int console_report(set_status s, const std::string& base) {
  if (s == set_status::done) {
    std::cout << "Done!\n";
    return ok;
  }
  for (const failure_text& f : failure_texts)
    if (f.status == s) {
      std::cerr << f.text + (f.names_base ? base : std::string()) + "\n";
      return failed;
    }
  std::cerr << "Data writing error\n";
  return failed;
}

int write_set(const lemi_samples& samples, const std::string& out_dir,
              const std::string& station, int cmp, const std::string& name) {
  const std::string base = set_base(out_dir, station, name);
  if (cmp < 0 || cmp > 3)
    return console_report(set_status::missing_channels, base);
  console_progress progress;
  const set_target target{base, station, lemi424::channels_of_option[cmp]};
  return console_report(write_set(samples, target, progress), base);
}

int run(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "mtconv, V" << mtconv_version << "\n"
              << "Last modification: " << modified << "\n\n"
              << usage;
    return bad_command_line;
  }
  const std::string in_dir = slash(argv[1]);
  const std::string out_dir = slash(argv[2]);
  const std::string station = argv[3];
  const std::optional<int> cmp = components_option(argv[4]);
  if (!cmp) {
    std::cerr << components_message << "\n";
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

  const int channels = lemi424::channels_of_option[*cmp];
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(in_dir + name);
  read_ahead files(paths, channels);
  console_progress progress;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::cout << "0% ..........\nReading: " << paths[i] << "\n";
    lemi_samples samples(channels);
    if (files.next(samples) != read_status::ok) {
      std::cerr << "\n  Error opening LEMI-424 txt file \n";
      return failed;
    }
    std::cout << "20% ..........\nReading done!\n";
    const std::string base = set_base(out_dir, station, names[i]);
    const set_status s =
        write_set(samples, set_target{base, station, channels}, progress);
    if (const int status = console_report(s, base); status != ok) return status;
  }
  return ok;
}
