// What may be written as a data set's file, asked of the file system and
// of one listing of the folder.
#include "qvt/file_kind.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(FolderListing, AnswersAsTheFileSystemDidWhenItWasListed) {
  temp_dir tmp;
  const std::string dir = tmp.path().string() + "/";
  write_file(tmp.path() / "S01_a.1", "x");
  fs::create_directory(tmp.path() / "S01_a.2");
  fs::create_symlink(tmp.path() / "S01_a.1", tmp.path() / "S01_a.3");
  fs::create_symlink(tmp.path() / "S01_a.2", tmp.path() / "S01_a.4");
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((dir + "S01_a.5").c_str(), 0600), 0);
#endif
  qvt_path::folder_listing listing;
  std::map<std::string, qvt_path::listed_kind> seen;
  ASSERT_TRUE(listing.list(dir, [&](std::string_view name, qvt_path::listed_kind kind) {
    EXPECT_TRUE(seen.emplace(name, kind).second) << name;
  }));
  using k = qvt_path::listed_kind;
  std::map<std::string, qvt_path::listed_kind> want = {
      {"S01_a.1", k::regular}, {"S01_a.2", k::folder}, {"S01_a.3", k::link}, {"S01_a.4", k::link}};
#ifndef _WIN32
  want["S01_a.5"] = k::other;
#endif
  EXPECT_TRUE(seen == want);
  struct example {
    const char* name;
    bool regular_or_absent, absent;
  };
  const example examples[] = {
      // A link is not looked through: the writer replaces it.
      {"S01_a.1", true, false},   {"S01_a.2", false, false},
      {"S01_a.3", true, false},   {"S01_a.4", true, false},
#ifndef _WIN32
      {"S01_a.5", false, false},
#endif
      {"S01_a.6", true, true},
  };
  for (const example& e : examples) {
    const std::string path = dir + e.name;
    EXPECT_EQ(listing.regular_or_absent(path), e.regular_or_absent) << e.name;
    EXPECT_EQ(listing.absent(path), e.absent) << e.name;
    EXPECT_EQ(qvt_path::regular_or_absent(path), e.regular_or_absent) << e.name;
  }
  // What came after the listing is not in it; a path elsewhere, or below
  // the folder, is asked of the file system.
  fs::create_directory(tmp.path() / "S01_a.6");
  EXPECT_TRUE(listing.absent(dir + "S01_a.6"));
  EXPECT_FALSE(listing.absent(dir + "S01_a.2/x"));
  EXPECT_TRUE(listing.regular_or_absent(dir + "S01_a.2/x"));
  EXPECT_FALSE(listing.regular_or_absent(tmp.path().string() + "/./S01_a.2"));
}

TEST(FolderListing, AsksTheFileSystemWhenTheFolderCannotBeListed) {
  temp_dir tmp;
  fs::create_directory(tmp.path() / "d");
  qvt_path::folder_listing listing;
  const std::string missing = tmp.path().string() + "/missing/";
  EXPECT_FALSE(listing.list(missing));
  EXPECT_FALSE(listing.absent(missing + "S01_a.1"));
  EXPECT_TRUE(listing.regular_or_absent(missing + "S01_a.1"));
  EXPECT_FALSE(listing.regular_or_absent(tmp.path().string() + "/d"));
}

}  // namespace
