// A file streamed into its data set gives what reading it whole and
// writing its grid gives: the same bytes, counts and progress, in any
// number of parts, whether its records go to ever later seconds (one
// pass) or not (a second pass places them).
#include "driver/output/streamed_set.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "driver/formats/lemi424/lemi424.h"
#include "driver/engine/read_ahead.h"
#include "driver/output/set_writer.h"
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

// What converting a file whole leaves in a folder of its own, and how.
struct whole_conversion {
  set_status status;
  std::map<std::string, std::string> files;
  file_samples samples;
  set_missing missing{};
  recorded told;
};
whole_conversion convert_whole(const std::string& in, const fs::path& dir, bool repair) {
  whole_conversion w{set_status::done, {}, file_samples(nine.size), {}, {}};
  fs::create_directory(dir);
  qvt_path::folder_listing listing;
  EXPECT_EQ(read_input({in, &lemi424::descriptor, nine, repair, 1, 0}, w.samples),
            read_status::ok);
  w.status = write_file_set(w.samples, repair ? repaired_grid_of(w.samples) : grid_of(w.samples),
                            target_in(dir.string() + "/", listing), w.told, &w.missing);
  w.files = contents(dir);
  return w;
}

// A file whose records do not go to ever later seconds streams too: its
// first pass keeps the records' times, a second writes what they make,
// aside, so that the data set is the one converting it whole gives, a
// data set that is there stays as it was until then, and a file whose
// records make none leaves none.
TEST(StreamedSet, AFileOutOfOrderStreamsInTwoPassesIntoTheWholeFilesDataSet) {
  const std::vector<std::pair<const char*, std::string>> plain = {
      {"a record out of order", file_text([](int s, std::string line) {
         return s == 1000 ? lemi_record(lemi_time(400)) : line;
       })},
      {"a second taken twice", file_text([](int, std::string line) { return line; },
                                         2000, lemi_record(lemi_time(2000)) + "\n")},
      {"a record before the first",
       file_text([](int s, std::string line) {
         return s == 2500 ? lemi_record("2019 05 05 11 59 59") : line;
       })},
      {"a record past the last",
       file_text([](int s, std::string line) {
         return s == 1200 ? lemi_record(lemi_time(seconds + 5)) : line;
       })},
  };
  // Strays, which the repair drops, at either end, and records on a
  // second taken before.
  const std::vector<std::pair<const char*, std::string>> repairing = {
      {"three records two hours behind",
       file_text([](int, std::string line) { return line; }, seconds - 1,
                 lemi_record(lemi_time(seconds + 7200)) + "\n" +
                     lemi_record(lemi_time(seconds + 7201)) + "\n" +
                     lemi_record(lemi_time(seconds + 7202)) + "\n")},
      {"two records two hours ahead",
       lemi_record("2019 05 05 09 00 00", typical_values, site_b) + "\n" +
           lemi_record("2019 05 05 09 00 01", typical_values, site_b) + "\n" +
           file_text([](int, std::string line) { return line; })},
      {"three records between halves four hours apart, written in order",
       file_text([](int s, std::string line) {
         return s < 1500 ? line : lemi_record(lemi_time(s + 14400));
       }, 1499,
                 lemi_record(lemi_time(1499 + 7200)) + "\n" +
                     lemi_record(lemi_time(1500 + 7200)) + "\n" +
                     lemi_record(lemi_time(1501 + 7200)) + "\n")},
      {"steps back and a second taken twice",
       file_text([](int s, std::string line) {
         return s == 900 || s == 2900 ? line + "\n" + lemi_record(lemi_time(s - 3)) : line;
       }, 2000, lemi_record(lemi_time(2000)) + "\n")},
  };
  for (const bool repair : {false, true})
    for (const auto& [name, text] : repair ? repairing : plain) {
      SCOPED_TRACE(name);
      SCOPED_TRACE(repair ? "repairing" : "as it is");
      const temp_dir dir;
      const std::string in = dir / "in.TXT";
      write_file(in, text);
      const whole_conversion whole = convert_whole(in, dir.path() / "whole", repair);
      for (const bool there : {false, true})
        for (const unsigned parts : {1u, 3u}) {
          SCOPED_TRACE(parts);
          SCOPED_TRACE(there ? "over a data set" : "new");
          const fs::path out = dir.path() / ("out" + std::to_string(parts) + (there ? "o" : ""));
          if (there) {
            fs::create_directory(out);
            write_file(out / "S01_x.qvt", "old header");
            write_file(out / "S01_x.1", std::string(200000, 'o'));
          } else {
            fs::create_directory(out);
          }
          const auto before = contents(out);
          qvt_path::folder_listing listing;
          const set_target t = target_in(out.string() + "/", listing);
          const stream_outcome o = stream_file_set(in, lemi424::descriptor, t, repair, parts, 0);
          ASSERT_TRUE(o.streamed);
          EXPECT_EQ(o.read, read_status::ok);
          EXPECT_EQ(o.status, whole.status);
          EXPECT_EQ(o.records, whole.samples.size());
          EXPECT_EQ(o.bad_values, whole.samples.bad_values());
          EXPECT_EQ(o.counts.lines_not_records, whole.samples.counts.lines_not_records);
          EXPECT_EQ(o.counts.repeated_seconds, whole.samples.counts.repeated_seconds);
          EXPECT_EQ(o.counts.stray_records, whole.samples.counts.stray_records);
          recorded streamed;
          o.progress.tell(streamed);
          ASSERT_EQ(streamed.events.size(), whole.told.events.size());
          for (std::size_t e = 0; e + 1 < whole.told.events.size(); ++e)
            EXPECT_EQ(streamed.events[e], whole.told.events[e]);
          if (whole.status != set_status::done) {
            // No data set: a new one leaves nothing, one that was there
            // stays as it was.
            EXPECT_TRUE(contents(out) == before);
            continue;
          }
          EXPECT_EQ(o.missing, whole.missing);
          const auto got = contents(out);
          ASSERT_EQ(got.size(), whole.files.size());
          for (const auto& [file, bytes] : whole.files)
            EXPECT_TRUE(got.at(file) == bytes) << file << " differs";
        }
    }
}

// A file that cannot stream is left to be converted whole, with nothing
// left behind, and a data set that is there stays as it was: one whose
// last lines hold no record, and one with a folder at a channel file's
// path, which the data set written whole refuses.
TEST(StreamedSet, LeavesWhatCannotStreamToTheWholeConversion) {
  const auto old_set = [](const fs::path& out) {
    fs::create_directory(out);
    write_file(out / "S01_x.qvt", "old header");
    write_file(out / "S01_x.1", std::string(200000, 'o'));
  };
  const std::string no_last_record =
      file_text([](int, std::string line) { return line; }) + std::string(200000, ' ') + "\n";
  for (const bool there : {false, true})
    for (const unsigned parts : {1u, 3u}) {
      SCOPED_TRACE(parts);
      const temp_dir dir;
      const std::string in = dir / "in.TXT";
      write_file(in, no_last_record);
      const fs::path out = dir.path() / "out";
      if (there)
        old_set(out);
      else
        fs::create_directory(out);
      const auto before = contents(out);
      qvt_path::folder_listing listing;
      const set_target t = target_in(out.string() + "/", listing);
      EXPECT_FALSE(stream_file_set(in, lemi424::descriptor, t, false, parts, 0).streamed);
      EXPECT_TRUE(contents(out) == before);
    }
  const temp_dir dir;
  const std::string in = dir / "in.TXT";
  write_file(in, file_text([](int, std::string line) { return line; }));
  old_set(dir.path() / "out");
  fs::create_directory(dir.path() / "out" / "S01_x.3");
  const auto before = contents(dir.path() / "out");
  qvt_path::folder_listing listing;
  const set_target t = target_in(dir / "out/", listing);
  EXPECT_FALSE(stream_file_set(in, lemi424::descriptor, t, false, 3, 0).streamed);
  EXPECT_TRUE(contents(dir.path() / "out") == before);
}

// A data set of the name is there: it is touched only once the whole
// file is known to stream, and then written over as the whole file
// writes it.
TEST(StreamedSet, WritesOverADataSetThatIsThereAsTheWholeFileWrites) {
  const auto old_set = [](const fs::path& out) {
    fs::create_directory(out);
    write_file(out / "S01_x.qvt", "old header");
    write_file(out / "S01_x.1", std::string(200000, 'o'));
  };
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

// Each file of the folder's identity: the same inode and time of change
// are the file left as it was, not written anew with the same bytes.
std::map<std::string, std::pair<ino_t, std::int64_t>> identities(const fs::path& dir) {
  std::map<std::string, std::pair<ino_t, std::int64_t>> ids;
  for (const auto& e : fs::directory_iterator(dir)) {
    struct stat st {};
    EXPECT_EQ(::stat(e.path().c_str(), &st), 0);
    ids[e.path().filename().string()] = {
        st.st_ino, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }
  return ids;
}

// A file streamed again into the data set it made is only compared with
// it: the outcome is the whole conversion's, and not a file of the data
// set is written. Asked to stream only so, a file that would change the
// data set, or that has none there yet, leaves the folder as it is.
TEST(StreamedSet, ConvertedAgainIntoItsOwnDataSetWritesNothing) {
  const temp_dir dir;
  const std::string in = dir / "in.TXT", changed = dir / "changed.TXT";
  write_file(in, file_text([](int, std::string line) { return line; }));
  write_file(changed, file_text([](int s, std::string line) {
               return s == 2500 ? lemi_record(lemi_time(s), typical_values) : line;
             }));
  const whole_conversion w = convert_whole(in, dir.path() / "out", false);
  ASSERT_EQ(w.status, set_status::done);
  const auto ids = identities(dir.path() / "out");
  for (const unsigned parts : {1u, 3u}) {
    SCOPED_TRACE(parts);
    qvt_path::folder_listing listing;
    const set_target t = target_in(dir / "out/", listing);
    const stream_outcome o = stream_file_set(in, lemi424::descriptor, t, false, parts, 0);
    ASSERT_TRUE(o.streamed);
    EXPECT_EQ(o.status, set_status::done);
    EXPECT_EQ(o.records, w.samples.size());
    EXPECT_EQ(o.missing, w.missing);
    recorded streamed;
    o.progress.tell(streamed);
    ASSERT_EQ(streamed.events.size(), w.told.events.size());
    for (std::size_t e = 0; e + 1 < w.told.events.size(); ++e)
      EXPECT_EQ(streamed.events[e], w.told.events[e]);
    EXPECT_TRUE(identities(dir.path() / "out") == ids);
    EXPECT_FALSE(stream_file_set(changed, lemi424::descriptor, t, false, parts, 0, nullptr, true)
                     .streamed);
    EXPECT_TRUE(identities(dir.path() / "out") == ids);
    EXPECT_TRUE(contents(dir.path() / "out") == w.files);
  }
  fs::create_directory(dir.path() / "empty");
  qvt_path::folder_listing listing;
  EXPECT_FALSE(stream_file_set(in, lemi424::descriptor, target_in(dir / "empty/", listing), false,
                               3, 0, nullptr, true)
                   .streamed);
  EXPECT_TRUE(fs::is_empty(dir.path() / "empty"));
}

}  // namespace
