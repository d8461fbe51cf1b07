// The output pass as a function: what it tells its progress, in which
// order, and how each way of failing ends, with nothing printed.
#include "driver/output/set_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver/formats/lemi424/lemi424.h"
#include "qvt/file_kind.h"
#include "qvt/iqvt.h"
#include "tests/support/temp_dir.h"

namespace {

// The progress as one line per event.
struct recorded : set_progress {
  // Tests compare this list as a whole, so a missing, extra or misplaced event fails just like a
  // wrong text.
  std::vector<std::string> events;
  void range(const DT::date& start, const DT::date& end) override {
    events.push_back("range " + start.getstr(0) + " " + end.getstr(0));
  }
  void sampling(const DT::time& interval) override {
    events.push_back("sampling " + interval.get());
  }
  void samples(int grid_seconds) override {
    events.push_back("samples " + std::to_string(grid_seconds));
  }
  // The argument is dropped: the expected lists pin only that the event came and where it stands
  // in the order.
  void output(const std::string&) override { events.push_back("output"); }
};

constexpr std::int64_t s1 = 1000000;
// 05.05.2019 12:00:00 as a count.
std::int64_t at_noon() {
  DT::date d;
  d.set("05.05.2019 12:00:00");
  return d.usec;
}
const std::int64_t noon = at_noon();

// Every record gets the same values, and plus shifts only the first of them: 0.5 turns 1 into 1.5.
// That gives a set with other content but the same times and channel count.
file_samples samples_at(std::vector<std::int64_t> times, int channels = 3, double plus = 0) {
  file_samples s(channels);
  const double values[9] = {1 + plus, 2, 3, 4, 5, 6, 7, 8, 9};
  for (const std::int64_t t : times) s.push_back(t, values);
  return s;
}

const auto three = lemi424::first_channels(3);
// More channels than the three samples_at gives by default, which is what brings about the missing
// channels case.
const auto five = lemi424::first_channels(5);

// After the first case, each one fails no earlier than the one before it, so the expected events
// show how far the pass came: nothing without records, only the range for bad times, then the
// sampling, then the sample count. The output event belongs to the finished set alone. In the case
// beyond the grid, three records share the range 12:00:00 to 12:00:01, which has only two whole
// seconds.
TEST(WriteSet, EachWayOfEndingAndWhatWasToldBeforeIt) {
  temp_dir dir;
  const std::string base = dir / "S01_x";
  const std::string range = "range 05.05.2019 12:00:00 05.05.2019 12:00:02";
  const struct {
    const char* name;
    file_samples samples;
    set_target target;
    set_status status;
    std::vector<std::string> events;
  } cases[] = {
      {"done", samples_at({noon, noon + s1, noon + 2 * s1}), {base, "S01", &lemi424::descriptor, three},
       set_status::done, {range, "sampling 1s", "samples 3", "output"}},
      {"no records", samples_at({}), {base, "S01", &lemi424::descriptor, three}, set_status::no_records, {}},
      {"invalid time", samples_at({-1, noon}), {base, "S01", &lemi424::descriptor, three},
       set_status::invalid_time,
       {"range " + DT::date(-1).getstr(0) + " 05.05.2019 12:00:00"}},
      {"end not after start", samples_at({noon, noon}), {base, "S01", &lemi424::descriptor, three},
       set_status::end_not_after_start,
       {"range 05.05.2019 12:00:00 05.05.2019 12:00:00"}},
      {"beyond the grid", samples_at({noon, noon, noon + s1}), {base, "S01", &lemi424::descriptor, three},
       set_status::beyond_grid,
       {"range 05.05.2019 12:00:00 05.05.2019 12:00:01", "sampling 1s"}},
      {"missing channels", samples_at({noon, noon + s1, noon + 2 * s1}),
       {base, "S01", &lemi424::descriptor, five}, set_status::missing_channels,
       {range, "sampling 1s", "samples 3"}},
      {"cannot create", samples_at({noon, noon + s1, noon + 2 * s1}),
       {dir / "missing/S01_x", "S01", &lemi424::descriptor, three}, set_status::create_failed,
       {range, "sampling 1s", "samples 3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorded progress;
    EXPECT_EQ(write_file_set(c.samples, c.target, progress), c.status);
    EXPECT_EQ(progress.events, c.events);
    // Only a finished data set has a header with text in it.
    const std::string header = base + ".qvt";
    // exists comes first because file_size throws for a missing file. Both sides are compared as
    // booleans, so a failure may leave an empty header or none, but not a filled one.
    EXPECT_EQ(c.status == set_status::done,
              std::filesystem::exists(header) &&
                  std::filesystem::file_size(header) > 0);
    // The cases share one folder, so the header of the done case would make the failures after it
    // look finished. remove accepts a missing file without an error.
    std::filesystem::remove(header);
  }
}

// Every file of the folder and its bytes.
std::map<std::string, std::string> folder_bytes(const temp_dir& dir) {
  std::map<std::string, std::string> all;
  // The walk has no specified order, but the map sorts by name, so two snapshots are equal exactly
  // when names and bytes are.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    all[e.path().filename().string()] = slurp(e.path().string());
  return all;
}

// A data set converted again is told unchanged only when writing it would
// leave every one of its files as it is, and asking never writes: what
// it tells then is what writing tells.
TEST(WriteSet, UnchangedOnlyWhenWritingWouldLeaveEveryFileAsItIs) {
  namespace fs = std::filesystem;
  // Nothing is recorded at noon + 2 s, so the set has a gap: three records over four seconds.
  const std::vector<std::int64_t> times = {noon, noon + s1, noon + 3 * s1};
  const struct {
    const char* name;
    file_samples samples;
    const char* station;
    bool sync;
    // Done to the folder after the data set is written, before asking.
    void (*meddle)(const std::string& base);
    bool unchanged;
  } cases[] = {
      {"the same", samples_at(times), "S01", false, nullptr, true},
      {"a value differs", samples_at(times, 3, 0.5), "S01", false, nullptr, false},
      {"one more second", samples_at({noon, noon + s1, noon + 3 * s1, noon + 4 * s1}), "S01",
       false, nullptr, false},
      {"another header", samples_at(times), "S02", false, nullptr, false},
      {"synced", samples_at(times), "S01", true, nullptr, false},
      {"a channel file linked", samples_at(times), "S01", false,
       [](const std::string& base) {
         // The bytes read through the link stay the same, so the expected no must come from the
         // link itself, not from comparing contents.
         fs::rename(base + ".2", base + ".2.real");
         fs::create_symlink(base + ".2.real", base + ".2");
       },
       false},
      {"a channel file of two names", samples_at(times), "S01", false,
       [](const std::string& base) { fs::create_hard_link(base + ".3", base + ".3.other"); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, since meddle changes files the next case needs intact.
    temp_dir dir;
    const std::string base = dir / "S01_x";
    recorded written;
    set_missing written_missing{};
    const file_samples first = samples_at(times);
    ASSERT_EQ(write_file_set(first, grid_of(first), {base, "S01", &lemi424::descriptor, three},
                             written, &written_missing),
              set_status::done);
    if (c.meddle != nullptr) c.meddle(base);
    qvt_path::folder_listing listing;
    // Listed after meddle, so that it shows the folder as the question finds it. The target only
    // points to the listing, which must therefore outlive the call below.
    ASSERT_TRUE(listing.list(dir.path().string() + "/"));
    set_target again{base, c.station, &lemi424::descriptor, three};
    again.sync = c.sync;
    again.listing = &listing;
    const auto before = folder_bytes(dir);
    recorded told;
    set_missing missing{};
    EXPECT_EQ(file_set_unchanged(c.samples, grid_of(c.samples), again, told, &missing),
              c.unchanged);
    EXPECT_EQ(folder_bytes(dir), before);
    // Only a yes has to match the first writing event for event; after a no, what was told is left
    // open.
    if (c.unchanged) {
      EXPECT_EQ(told.events, written.events);
      EXPECT_EQ(missing, written_missing);
    }
  }
}

}  // namespace
