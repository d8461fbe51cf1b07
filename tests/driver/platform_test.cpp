// What the driver asks of the system beyond files: the descriptor table
// grown ahead of the threads, and memory mapped straight from it.
#include "driver/platform/platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

#if defined(__linux__)
// The size of this process's descriptor table, as Linux tells it.
long table_size() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("FDSize:", 0) == 0) return std::stol(line.substr(7));
  return -1;
}
#endif

TEST(Platform, TheDescriptorTableIsGrownAhead) {
#if defined(__linux__)
  const long before = table_size();
  ASSERT_GT(before, 0);
  const unsigned want = static_cast<unsigned>(before) + 100;
  reserve_descriptors(want);
  EXPECT_GE(table_size(), static_cast<long>(want));
  // Asked for less, it stays as it is.
  const long grown = table_size();
  reserve_descriptors(10);
  EXPECT_EQ(table_size(), grown);
#else
  GTEST_SKIP() << "only Linux makes threads wait for its descriptor table";
#endif
}

TEST(Platform, MappedMemoryIsWholePagesToBeWritten) {
  const std::size_t bytes = 3 * page_bytes();
  auto* p = static_cast<unsigned char*>(map_memory(bytes));
  ASSERT_NE(p, nullptr);
  // Fresh pages read as zero, and every byte of them may be written.
  EXPECT_EQ(p[0], 0u);
  EXPECT_EQ(p[bytes - 1], 0u);
  std::memset(p, 0xab, bytes);
  EXPECT_EQ(p[bytes - 1], 0xabu);
  unmap_memory(p, bytes);
}

}  // namespace
