// Reading the listed files ahead of the conversion: the files come in
// order with the samples read_samples gives, on the reader's thread or on
// the caller's, and the reader stops at the first file it cannot read.
#include "driver/read_ahead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/lemi424.h"
#include "tests/support/lemi_record.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace {

std::string record(int second) {
  return lemi_record(lemi_time(10 + second),
                     {1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5}) +
         "\n";
}

TEST(ReadAhead, HandsOutTheFilesInOrderAndStopsAtOneThatCannotBeRead) {
  temp_dir dir;
  std::vector<std::string> paths;
  for (int f = 0; f < 4; ++f) {
    paths.push_back(dir / ("20190505120" + std::to_string(f) + ".TXT"));
    std::string text;
    for (int r = 0; r <= f; ++r) text += record(r);
    write_file(paths.back(), text);
  }
  paths.insert(paths.begin() + 3, dir / "missing.TXT");
  for (const bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "inline");
    read_ahead files(paths, 5, threaded);
    for (std::size_t f = 0; f < 3; ++f) {
      lemi_samples got, want(5);
      ASSERT_EQ(files.next(got), read_status::ok);
      ASSERT_EQ(read_samples(paths[f], want), read_status::ok);
      EXPECT_EQ(got.size(), f + 1);
      EXPECT_EQ(got.channels(), 5);
      EXPECT_EQ(got.time(f), want.time(f));
      EXPECT_EQ(got.stored(5)[0], want.stored(5)[0]);
    }
    lemi_samples s;
    EXPECT_NE(files.next(s), read_status::ok);  // missing.TXT
    EXPECT_NE(files.next(s), read_status::ok);  // and nothing behind it
  }
}

TEST(ReadAhead, CanBeLeftWithFilesNotTaken) {
  temp_dir dir;
  write_file(dir / "a.TXT", record(0));
  read_ahead files({dir / "a.TXT", dir / "a.TXT", dir / "a.TXT"}, 9, true);
  lemi_samples s;
  EXPECT_EQ(files.next(s), read_status::ok);
  // Destroyed with the reader waiting to hand out the second file.
}

}  // namespace
