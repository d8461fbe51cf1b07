// Memory running out under the program: an allocation refused while a
// file is read ends the run with one line that names the file, exit
// status 1, and no data set that looks finished.
#include "fixture.h"

#include <string>

namespace faults {
namespace {

#if defined(MTCONV_FAIL_ALLOC) && !defined(MTCONV_SANITIZED)
constexpr bool can_fail_allocations = true;
#else
constexpr bool can_fail_allocations = false;
// A sanitized build has the library's path too, but cannot preload it.
#undef MTCONV_FAIL_ALLOC
const char* const MTCONV_FAIL_ALLOC = "";
#endif

// Blocks from 1 MiB on are refused: the reading buffers of a file stay
// below, the room for the records of a file of more than 12 MiB does not.
constexpr const char* refused_from = "1048576";

class OutOfMemory : public Faults,
                    public ::testing::WithParamInterface<const char*> {};

TEST_P(OutOfMemory, NamesTheFileAndLeavesNoFinishedDataSet) {
  if (!can_fail_allocations)
    GTEST_SKIP() << "allocations can be refused only by a preloaded malloc, "
                    "which the sanitizers' own malloc does not allow";
  const std::string option = GetParam();
  write_file(root_ / "in" / "201905051200.TXT", records(20));
  // A few records and 13 MiB of lines that are none.
  std::string big = records(5);
  const std::string filler(99, '#');
  while (big.size() < (13u << 20)) big += filler + "\n";
  write_file(root_ / "in" / "201905051300.TXT", big);

  program_options o;
  o.args = {MTCONV_BIN, in(), out(), "S01", "0"};
  if (!option.empty()) o.args.insert(o.args.begin() + 1, option);
  o.env = {std::string("LD_PRELOAD=") + MTCONV_FAIL_ALLOC,
           std::string("MTCONV_FAIL_ALLOC_ABOVE=") + refused_from};
  const program_result r = run_program(o);
  ASSERT_TRUE(r.started) << r.why;
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // One line, the last: what came before it is the first file's.
  const std::string line =
      "mtconv: out of memory while converting " + in() + "201905051300.TXT\n";
  EXPECT_TRUE(r.err.ends_with(line)) << r.err;
  EXPECT_EQ(r.err.find("out of memory"), r.err.size() - line.size() + 8);
  EXPECT_EQ(r.out.find("Reading: " + in() + "201905051300.TXT"),
            std::string::npos)
      << "the file's progress is told only once it is read";

  // Alone, the first file's data set was finished before; in a run it
  // is abandoned with the run, its header left empty.
  const fs::path first = root_ / "out" / "S01_201905051200.qvt";
  if (option == "-r") {
    ASSERT_TRUE(fs::exists(first));
    EXPECT_EQ(fs::file_size(first), 0u);
  } else {
    EXPECT_EQ(open_set(first).status, 0);
    EXPECT_EQ(open_set(first).length, 20);
  }
  EXPECT_FALSE(fs::exists(root_ / "out" / "S01_201905051300.qvt"));
}

INSTANTIATE_TEST_SUITE_P(Faults, OutOfMemory, ::testing::Values("", "-r"));

}  // namespace
}  // namespace faults
