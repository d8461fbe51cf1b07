// The name part and the directory of a path, both separators and drives;
// drives only under the rule of a system that has them.
#include <gtest/gtest.h>

#include <string_view>

#include "qvt/path_name.h"

namespace {

struct path_case {
  std::string_view path;
  std::string_view name;
  std::string_view dir;
};

TEST(PathNameTest, NamePartAndDirectory) {
  const path_case cases[] = {
      {"C:\\data\\run1", "run1", "C:\\data\\"},
      {"out/stn_a_run1", "stn_a_run1", "out/"},
      {"a\\b/c", "c", "a\\b/"},  // the last of either separator
      {"C:run1", "run1", "C:"},
      {"C:", "", "C:"},
      {"out/", "", "out/"},
      {"run1", "run1", ""},
      {"", "", ""},
      {"/:x", ":x", "/"},  // a drive is a letter and a colon
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(qvt_path::name_part(c.path, true), c.name);
    EXPECT_EQ(qvt_path::dir_prefix(c.path, true), c.dir);
  }
}

// Without drives a ':' is a name character: a station "S:01" is no drive
// S, wherever it stands.
TEST(PathNameTest, ColonIsANameCharacterWithoutDrives) {
  const path_case cases[] = {
      {"S:01_run1", "S:01_run1", ""},
      {"out/S:01_run1", "S:01_run1", "out/"},
      {"C:", "C:", ""},
      {"C:\\data\\run1", "run1", "C:\\data\\"},
      {"/:x", ":x", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(qvt_path::name_part(c.path, false), c.name);
    EXPECT_EQ(qvt_path::dir_prefix(c.path, false), c.dir);
  }
  for (std::string_view ok : {"S:01_run1.1", "a:", "C:x", ":"})
    EXPECT_TRUE(qvt_path::bare_name(ok, false)) << ok;
  for (std::string_view out : {"..", "S:01/x", "a\\b"})
    EXPECT_FALSE(qvt_path::bare_name(out, false)) << out;
}

// A drive is a letter and a colon; "1:" is a name even where drives are.
TEST(PathNameTest, DriveIsALetterAndAColon) {
  EXPECT_TRUE(qvt_path::has_drive("z:", true));
  EXPECT_FALSE(qvt_path::has_drive("1:x", true));
  EXPECT_FALSE(qvt_path::has_drive(":x", true));
  EXPECT_EQ(qvt_path::has_drive("C:x"), qvt_path::drives);
}

TEST(PathNameTest, BareNamesStayInTheirDirectory) {
  for (std::string_view ok : {"", "stn.1", "..x", "ab:c"})
    EXPECT_TRUE(qvt_path::bare_name(ok, true)) << ok;
  for (std::string_view out : {".", "..", "../x", "a/b", "a\\b", "C:x", "a:"})
    EXPECT_FALSE(qvt_path::bare_name(out, true)) << out;
  // The system would open "stn.1".
  EXPECT_FALSE(qvt_path::bare_name(std::string_view("stn.1\0x", 7), true));
}

}  // namespace
