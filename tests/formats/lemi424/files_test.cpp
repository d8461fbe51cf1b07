// LEMI-424 files: read whole, in chunks and in parts, the examples, and
// the listing of a folder.
#include "tests/formats/lemi424/records.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "driver/platform/platform.h"
#include "driver/engine/samples.h"
#include "driver/engine/text.h"
#include "tests/support/numbers.h"
#include "qvt/encoding.h"
#include "tests/support/lemi_record.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using namespace lemi_check;

// A fresh directory per test.
class LemiFiles : public ::testing::Test {
 protected:
  // A test takes the folder's read permission away; it must still go.
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
  }
  std::string write(const std::string& name, const std::string& text) {
    write_file(dir_ / name, text);
    return (dir_ / name).string();
  }
  temp_dir tmp_;
  const fs::path& dir_ = tmp_.path();
};

TEST_F(LemiFiles, ReadGivesTheLinesAsAStreamReadsThem) {
  struct {
    const char* text;
    texts lines;
  } const cases[] = {
      {"a\nb\nc\n", {"a", "b", "c", ""}},
      {"a\nb\nc", {"a", "b", "c"}},
      {"", {""}},
      {"\n", {"", ""}},
      {"a\r\nb\r\n", {"a\r", "b\r", ""}},
  };
  for (const auto& c : cases) {
    const std::string path = write("f.TXT", c.text);
    texts lines;
    ASSERT_TRUE(read(path.c_str(), lines));
    EXPECT_EQ(lines, c.lines) << c.text;
  }
  texts lines{"stale"};
  EXPECT_FALSE(read((dir_ / "missing.TXT").c_str(), lines));
  EXPECT_TRUE(lines.empty());
}

TEST_F(LemiFiles, ReadColumnsTakesTheWholeFile) {
  lemi_columns c;
  ASSERT_EQ(read_columns(write("empty.TXT", ""), c), read_status::ok);
  EXPECT_EQ(c.size(), 0u);

  const std::string text = "heading\r\n" + record() + "\r\n" + record("2019 05 05 12 00 01", 1);
  ASSERT_EQ(read_columns(write("two.TXT", text), c), read_status::ok);
  expect_same(c, parsed(text));
  EXPECT_EQ(c.size(), 2u);

  file_samples s(5);
  ASSERT_EQ(read_samples(write("two.TXT", text), s), read_status::ok);
  expect_same(s, to_samples(c, 5));

  EXPECT_NE(read_columns((dir_ / "missing.TXT").string(), c), read_status::ok);
  EXPECT_NE(read_samples((dir_ / "missing.TXT").string(), s), read_status::ok);
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(s.channels(), 5);
}

TEST_F(LemiFiles, ReadColumnsMatchesTheLinesAcrossItsChunks) {
  // Files of several reader chunks (256 KiB), so that lines and long
  // fields cross the chunk ends of the file reader too.
  std::mt19937_64 rng(2424);
  for (int round = 0; round < 3; ++round) {
    std::string text;
    while (text.size() < (std::size_t{3} << 18)) text += generated_file(rng) + "\n";
    if (round == 1) text.append(std::size_t{1} << 19, '7');  // a long last line
    if (round == 2) text.insert(text.size() / 2, std::string(std::size_t{600} << 10, 'x'));
    lemi_columns c;
    ASSERT_EQ(read_columns(write("big.TXT", text), c), read_status::ok);
    expect_same(c, columns_by_lines(text));
    file_samples s(9);
    ASSERT_EQ(read_samples(write("big.TXT", text), s), read_status::ok);
    expect_same(s, to_samples(c, 9));
  }
}

// A file read in parts side by side: each part starts behind the line
// that holds the byte before its first, so wherever the cuts fall (on a
// line feed, just before or behind one, inside a line longer than a part,
// in a last line without a line feed) every line is read exactly once.
TEST_F(LemiFiles, PartsReadEveryLineOnce) {
  std::mt19937_64 rng(2);
  texts files = {"", "\n", "\n\n\n", record(), record() + "\n"};
  std::string in_order;  // one record a second: the parts join as one grid
  for (int i = 0; i < 300; ++i) {
    const int second = i % 60;
    in_order += record("2019 05 05 12 " + std::to_string(10 + i / 60) +
                           (second < 10 ? " 0" : " ") + std::to_string(second),
                       i) +
                "\n";
  }
  files.push_back(in_order);
  for (int round = 0; round < 40; ++round) {
    std::string text = round % 2 == 0 ? timed_file(rng) : generated_file(rng);
    if (round % 5 == 0) text.insert(text.size() / 3, std::string(3000, '9'));
    text.append(static_cast<std::size_t>(rng() % 3), 'x');  // moves the cuts
    files.push_back(text);
  }
  for (std::size_t t = 0; t < files.size(); ++t) {
    const std::string path = write("parts.TXT", files[t]);
    file_samples want(9);
    parse_lines(files[t], want, 4096);
    if (t == 5) {
      EXPECT_TRUE(want.one_per_second());
    }
    for (unsigned parts = 1; parts <= 7; ++parts) {
      file_samples s(9);
      ASSERT_EQ(read_samples(path, s, parts), read_status::ok);
      expect_same(s, want);
      if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << "text " << t << ", " << parts << " parts";
        return;
      }
    }
  }
  file_samples s(9);
  EXPECT_NE(read_samples((dir_ / "missing.TXT").string(), s, 2), read_status::ok);
}

TEST(LemiExamples, HoldTheirRecords) {
  struct {
    const char* name;
    std::size_t records;
    const char* first;
    const char* last;
  } const cases[] = {
      {"201905051200.TXT", 600, "12:00:00", "12:09:59"},
      {"201905051300.TXT", 870, "13:00:00", "13:14:59"},  // 30 s missing
      {"201905051400.TXT", 600, "14:00:00", "14:09:59"},  // CR-LF
  };
  for (const auto& e : cases) {
    const std::string path = std::string(MTCONV_EXAMPLES) + "/" + e.name;
    lemi_columns c;
    ASSERT_EQ(read_columns(path, c), read_status::ok) << path;
    ASSERT_EQ(c.size(), e.records) << e.name;
    const auto at = [&](std::size_t i) {
      return std::string(c.hour[i]) + ":" + std::string(c.minute[i]) + ":" +
             std::string(c.second[i]);
    };
    EXPECT_EQ(at(0), e.first);
    EXPECT_EQ(at(c.size() - 1), e.last);
    EXPECT_EQ(merges(c.position[1], c.position[2]), "5027.1234 N");
    EXPECT_GT(c.bz[0], 43000.0);
    expect_same(c, columns_by_lines(slurp(path)));
  }
}

TEST_F(LemiFiles, ReadDirKeepsLemiNamedRegularFilesInByteOrder) {
  // Made in an order unlike the result; the system lists in any order.
  for (const char* name :
       {"\xc3\xa9\x31\x39\x30\x35\x30\x35\x31\x32\x30\x30.TXT",  // UTF-8 é...
        "a19050512000.txt", "B19050512000.TXT", "201905051300.txt",
        "201905051200_TXT", "201905051200.TXT",
        // Not taken: the case of the ending, a short name.
        "201905051400.Txt", "201905051400.tXT", "notes.TXT", "1905051200.TXT",
        "12345678901.TXT"})
    write(name, "");
  fs::create_directory(dir_ / "201905051500.TXT");
  fs::create_symlink(dir_ / "201905051200.TXT", dir_ / "201905051600.TXT");
  fs::create_symlink(dir_ / "gone", dir_ / "201905051700.TXT");
  fs::create_directory_symlink(dir_ / "201905051500.TXT", dir_ / "201905051800.TXT");
  ASSERT_EQ(::mkfifo((dir_ / "201905051900.TXT").c_str(), 0600), 0);

  texts names{"stale"};
  ASSERT_TRUE(read_dir(dir_.string() + "/", names));
  EXPECT_EQ(names, (texts{"201905051200.TXT", "201905051200_TXT",
                          "201905051300.txt", "201905051600.TXT",
                          "B19050512000.TXT", "a19050512000.txt",
                          "\xc3\xa9\x31\x39\x30\x35\x30\x35\x31\x32\x30\x30.TXT"}));
}

TEST_F(LemiFiles, ReadDirFailsOnlyWhenTheDirectoryCannotBeListed) {
  texts names{"stale"};
  EXPECT_TRUE(read_dir(dir_.string(), names));
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(read_dir((dir_ / "missing").string() + "/", names));
  EXPECT_FALSE(read_dir(write("201905051200.TXT", "") + "/", names));
  EXPECT_FALSE(read_dir("", names));
  EXPECT_TRUE(names.empty());
}

TEST_F(LemiFiles, ReadDirFailsOnAnUnreadableDirectory) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  write("201905051200.TXT", "");
  fs::permissions(dir_, fs::perms::owner_write | fs::perms::owner_exec);
  texts names;
  EXPECT_FALSE(read_dir(dir_.string() + "/", names));
}


}  // namespace
