// A file streamed into its data set gives what reading it whole and
// writing its grid gives: the same bytes, counts and progress, in any
// number of parts; a file whose records do not go to ever later seconds
// is left to be converted whole, with nothing left behind.
#include "driver/streamed_set.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver/formats/lemi424/lemi424.h"
#include "driver/read_ahead.h"
#include "driver/set_writer.h"
#include "qvt/file_kind.h"
#include "tests/support/lemi_record.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct recorded : set_progress {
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
  void output(const std::string& base) override { events.push_back(base); }
};

constexpr int seconds = 3000;  // about 400 KB: parts of 50 KB and more

// The lines of `seconds` seconds, changed by `edit` (the line of second
// s, or "" to leave it out), with `extra` lines behind the line of
// second `after`.
template <class Edit>
std::string file_text(Edit edit, int after = -1, std::string extra = "") {
  std::string text;
  for (int s = 0; s < seconds; ++s) {
    lemi_values v = typical_values;
    v[0] += s % 17;
    v[5] -= s % 5 / 4.0;
    const std::string line = edit(s, lemi_record(lemi_time(s), v));
    if (!line.empty()) text += line + "\n";
    if (s == after) text += extra;
  }
  return text;
}

std::map<std::string, std::string> contents(const fs::path& dir) {
  std::map<std::string, std::string> c;
  for (const auto& e : fs::directory_iterator(dir))
    c[e.path().filename().string()] = e.is_directory() ? "<folder>" : slurp(e.path());
  return c;
}

const channel_list nine = lemi424::first_channels(9);

set_target target_in(const std::string& dir, qvt_path::folder_listing& listing) {
  listing.list(dir);
  return {dir + "S01_x", "S01", &lemi424::descriptor, nine, false, nullptr,
          &listing};
}

TEST(StreamedSet, WritesWhatTheWholeFileGivesInAnyNumberOfParts) {
  const auto same = [](int, std::string line) { return line; };
  const auto damaged = [](int s, std::string line) {
    if ((s >= 100 && s < 110) || (s >= 1500 && s < 2100)) return std::string();
    if (s == 700) line.replace(line.find("21.40"), 5, "2x.40");
    return line;
  };
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"every second", file_text(same)},
      {"gaps, a bad value, a line that is no record",
       file_text(damaged, 800, "a line that is no record\n")},
      {"a long gap over part bounds",
       file_text([](int s, std::string line) {
         return s >= 1500 && s < 2600 ? std::string() : line;
       })},
      {"two hours between two large pieces",
       file_text([](int s, std::string line) {
         return s < 1500 ? line : lemi_record(lemi_time(s + 7200));
       })},
  };
  // Repairing, the same, and lines that are no records counted as the
  // repair counts them.
  for (const bool repair : {false, true})
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(repair ? "repairing" : "as it is");
    const temp_dir dir;
    const std::string in = dir / "in.TXT";
    write_file(in, c.text);
    fs::create_directory(dir.path() / "whole");
    qvt_path::folder_listing whole_listing;
    const set_target whole = target_in(dir / "whole/", whole_listing);
    file_samples samples(nine.size);
    ASSERT_EQ(read_input({in, &lemi424::descriptor, nine, repair, 1, 0}, samples),
              read_status::ok);
    recorded told;
    set_missing missing{};
    ASSERT_EQ(write_file_set(samples,
                             repair ? repaired_grid_of(samples) : grid_of(samples),
                             whole, told, &missing),
              set_status::done);
    const auto want = contents(dir.path() / "whole");

    for (const unsigned parts : {1u, 2u, 3u, 7u}) {
      SCOPED_TRACE(parts);
      const fs::path out = dir.path() / ("parts" + std::to_string(parts));
      fs::create_directory(out);
      qvt_path::folder_listing listing;
      const set_target t = target_in(out.string() + "/", listing);
      const stream_outcome o =
          stream_file_set(in, lemi424::descriptor, t, repair, parts, 0);
      ASSERT_TRUE(o.streamed);
      EXPECT_EQ(o.read, read_status::ok);
      EXPECT_EQ(o.status, set_status::done);
      EXPECT_EQ(o.records, samples.size());
      EXPECT_EQ(o.bad_values, samples.bad_values());
      EXPECT_EQ(o.counts.lines_not_records, samples.counts.lines_not_records);
      EXPECT_EQ(o.missing, missing);
      recorded streamed;
      o.progress.tell(streamed);
      ASSERT_EQ(streamed.events.size(), told.events.size());
      for (std::size_t e = 0; e + 1 < told.events.size(); ++e)
        EXPECT_EQ(streamed.events[e], told.events[e]);
      EXPECT_EQ(streamed.events.back(), t.base);
      const auto got = contents(out);
      ASSERT_EQ(got.size(), want.size());
      for (const auto& [name, bytes] : want)
        EXPECT_TRUE(got.at(name) == bytes) << name << " differs";
    }
  }
}

TEST(StreamedSet, LeavesAFileOutOfOrderAloneAndAnOldDataSetUntilItStreams) {
  struct stream_case {
    const char* name;
    std::string text;
  };
  std::vector<stream_case> cases = {
      {"a record out of order", file_text([](int s, std::string line) {
         return s == 1000 ? lemi_record(lemi_time(400)) : line;
       })},
      {"a second taken twice", file_text([](int, std::string line) { return line; },
                                         2000, lemi_record(lemi_time(2000)) + "\n")},
      {"no record among the last lines",
       file_text([](int, std::string line) { return line; }) +
           std::string(200000, ' ') + "\n"},
      {"a record before the first",
       file_text([](int s, std::string line) {
         return s == 2500 ? lemi_record("2019 05 05 11 59 59") : line;
       })},
  };
  // Strays, which the repair drops, at either end: in order, so only
  // repairing keeps them from streaming.
  const std::vector<stream_case> strays = {
      {"three records two hours behind",
       file_text([](int, std::string line) { return line; }, seconds - 1,
                 lemi_record(lemi_time(seconds + 7200)) + "\n" +
                     lemi_record(lemi_time(seconds + 7201)) + "\n" +
                     lemi_record(lemi_time(seconds + 7202)) + "\n")},
      {"two records two hours ahead",
       lemi_record("2019 05 05 09 00 00") + "\n" +
           lemi_record("2019 05 05 09 00 01") + "\n" +
           file_text([](int, std::string line) { return line; })},
  };
  for (const bool repair : {false, true})
    for (const auto& c : repair ? strays : cases)
      for (const unsigned parts : {1u, 3u}) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(parts);
        const temp_dir dir;
        const std::string in = dir / "in.TXT";
        write_file(in, c.text);
        fs::create_directory(dir.path() / "out");
        qvt_path::folder_listing listing;
        const set_target t = target_in(dir / "out/", listing);
        EXPECT_FALSE(
            stream_file_set(in, lemi424::descriptor, t, repair, parts, 0).streamed);
        EXPECT_TRUE(fs::is_empty(dir.path() / "out"));
      }

  // A data set of the name is there: it is touched only once the whole
  // file is known to stream, and then written over as the whole file
  // writes it.
  const auto old_set = [](const fs::path& out) {
    fs::create_directory(out);
    write_file(out / "S01_x.qvt", "old header");
    write_file(out / "S01_x.1", std::string(200000, 'o'));
  };
  // So is one that is sound but has a folder at a channel file's path,
  // which the data set written whole refuses.
  cases.push_back({"a folder at a channel file's path",
                   file_text([](int, std::string line) { return line; })});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const temp_dir dir;
    const std::string in = dir / "in.TXT";
    write_file(in, c.text);
    old_set(dir.path() / "out");
    if (&c == &cases.back()) fs::create_directory(dir.path() / "out" / "S01_x.3");
    const auto before = contents(dir.path() / "out");
    qvt_path::folder_listing listing;
    const set_target t = target_in(dir / "out/", listing);
    EXPECT_FALSE(stream_file_set(in, lemi424::descriptor, t, false, 3, 0).streamed);
    EXPECT_TRUE(contents(dir.path() / "out") == before);
  }
  const temp_dir dir;
  const std::string in = dir / "in.TXT";
  write_file(in, file_text([](int, std::string line) { return line; }));
  file_samples samples(nine.size);
  ASSERT_EQ(lemi424::descriptor.read(in, nine, samples, {}), read_status::ok);
  fs::create_directory(dir.path() / "whole");
  qvt_path::folder_listing whole_listing;
  recorded told;
  ASSERT_EQ(write_file_set(samples, grid_of(samples),
                           target_in(dir / "whole/", whole_listing), told, nullptr),
            set_status::done);
  // A channel file that is a link is replaced; what it points to stays.
  write_file(dir.path() / "elsewhere", "not ours");
  for (const unsigned parts : {1u, 3u}) {
    SCOPED_TRACE(parts);
    const fs::path out = dir.path() / ("out" + std::to_string(parts));
    old_set(out);
    fs::create_symlink(dir.path() / "elsewhere", out / "S01_x.2");
    qvt_path::folder_listing listing;
    const set_target t = target_in(out.string() + "/", listing);
    const stream_outcome o = stream_file_set(in, lemi424::descriptor, t, false, parts, 0);
    ASSERT_TRUE(o.streamed);
    EXPECT_EQ(o.status, set_status::done);
    EXPECT_TRUE(contents(out) == contents(dir.path() / "whole"));
    EXPECT_FALSE(fs::is_symlink(out / "S01_x.2"));
  }
  EXPECT_EQ(slurp(dir.path() / "elsewhere"), "not ours");
}

}  // namespace
