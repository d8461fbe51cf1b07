/*
 * Shrinks a byte range to its whole pages and has madvise fault them in for writing.
 */
#include "driver/resident.h"

#include <cstdint>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

void populate_storage(const void* from, const void* to) {
#ifdef MADV_POPULATE_WRITE
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return;
  const auto page = static_cast<std::uintptr_t>(page_size);
  // The whole pages of the range.
  const auto begin =
      (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
  // With 4096-byte pages, 4100 to 12300 becomes 8192 to 12288; a range within one page leaves
  // nothing.
  const auto end = reinterpret_cast<std::uintptr_t>(to) & ~(page - 1);
  if (end > begin)
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)from;
  (void)to;
#endif
}
