// The name part and the directory of a path, both separators and drives.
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
      {"/:x", "x", "/"},  // a drive hides the separator before it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(qvt_path::name_part(c.path), c.name);
    EXPECT_EQ(qvt_path::dir_prefix(c.path), c.dir);
  }
}

TEST(PathNameTest, BareNamesStayInTheirDirectory) {
  for (std::string_view ok : {"", "stn.1", "..x", "ab:c"})
    EXPECT_TRUE(qvt_path::bare_name(ok)) << ok;
  for (std::string_view out : {".", "..", "../x", "a/b", "a\\b", "C:x", "a:"})
    EXPECT_FALSE(qvt_path::bare_name(out)) << out;
}

}  // namespace
