// Why a read failed reaches the caller: every reader of the driver gives
// the same reason for the same obstacle.
#include "driver/engine/files.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <string>

#include "driver/formats/lemi424/lemi424.h"
#include "tests/support/line_route.h"
#include "tests/support/temp_dir.h"

namespace {

// Puts read_all, read_columns and read_samples before the same paths and expects the same
// read_status from each. The paths are a readable file, one that does not exist, a folder and,
// outside Windows, a FIFO, all set up in a temp_dir before the loop. read_samples runs with one
// part and with two.
TEST(ReadStatus, EachReaderNamesTheSameReason) {
  temp_dir dir;
  write_file(dir / "file.TXT", "2019 05 05 12 00 00\n");
  std::filesystem::create_directory(dir.path() / "folder.TXT");
  const struct {
    std::string path;
    read_status want;
  } cases[] = {
      {dir / "file.TXT", read_status::ok},
      {dir / "missing.TXT", read_status::open_failed},
      {dir / "folder.TXT", read_status::not_regular},
#ifndef _WIN32
      {dir / "fifo.TXT", read_status::not_regular},
#endif
  };
#ifndef _WIN32
  // Opening a FIFO for reading normally waits for a writer, and none comes here: a reader that did
  // so would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "fifo.TXT").c_str(), 0600), 0);
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string text;
    EXPECT_EQ(read_all(c.path, text), c.want);
    lemi_columns cols;
    EXPECT_EQ(read_columns(c.path, cols), c.want);
    for (const unsigned parts : {1u, 2u}) {
      file_samples samples(3);
      EXPECT_EQ(read_samples(c.path, samples, parts), c.want);
    }
  }
  EXPECT_STREQ(read_status_text(read_status::not_regular), "not a regular file");
}

}  // namespace
