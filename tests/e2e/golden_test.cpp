// The shipped examples converted by the built mtconv, against the outputs
// kept in tests/golden/examples/: every file of the data sets byte for
// byte, the console texts whole, and no file more or less.
//
// The run is made from a folder of its own, where examples/ links to the
// shipped folder and out/ takes the data sets, so the paths the program
// prints are the same wherever the tree is. After a change that alters
// the outputs on purpose, the golden files are made again the same way:
//   mkdir -p G/out && ln -s "$PWD/examples" G/examples &&
//   (cd G && mtconv examples/ out/ S01 3 >stdout 2>stderr)
// and G/out, G/stdout and G/stderr are copied over tests/golden/examples/.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/run.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path golden = fs::path(MTCONV_SOURCE_DIR) / "tests/golden/examples";

std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> n;
  for (const auto& e : fs::directory_iterator(dir))
    n.insert(e.path().filename().string());
  return n;
}

TEST(Golden, TheExamplesConvertAsKept) {
  const temp_dir dir;
  fs::create_directory_symlink(fs::path(MTCONV_SOURCE_DIR) / "examples",
                               dir.path() / "examples");
  fs::create_directory(dir.path() / "out");

  program_options o;
  o.args = {MTCONV_BIN, "examples/", "out/", "S01", "3"};
  o.working_dir = dir.path();
  const program_result r = run_program(o);
  ASSERT_TRUE(r.started) << r.why;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, slurp(golden / "stdout"));
  EXPECT_EQ(r.err, slurp(golden / "stderr"));

  const std::set<std::string> want = names(golden / "out");
  ASSERT_EQ(want.size(), 30u) << "three data sets of nine channels";
  EXPECT_EQ(names(dir.path() / "out"), want);
  for (const std::string& name : want) {
    const std::string got = slurp(dir.path() / "out" / name);
    const std::string kept = slurp(golden / "out" / name);
    if (name.ends_with(".qvt")) {
      EXPECT_EQ(got, kept) << name;  // a header's difference is readable
    } else {
      EXPECT_EQ(got.size(), kept.size()) << name;
      EXPECT_TRUE(got == kept) << name << " differs";
    }
  }
}

}  // namespace
