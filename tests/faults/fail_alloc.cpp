// Preloaded into a program under test (LD_PRELOAD): malloc refuses every
// block of MTCONV_FAIL_ALLOC_ABOVE bytes or more, as an exhausted memory
// would, so that operator new throws std::bad_alloc where the program
// asks for a large block. Smaller blocks are glibc's own. So does mmap
// for memory of no file, which the program's record columns and read
// buffers come from (driver/engine/kept_memory.h); glibc's own mappings
// (its large blocks, threads' stacks) do not go through it.
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" void* __libc_malloc(std::size_t n);

namespace {

std::size_t limit = SIZE_MAX;

// Read once at load, before the program runs: getenv allocates nothing.
[[gnu::constructor]] void read_limit() {
  if (const char* v = std::getenv("MTCONV_FAIL_ALLOC_ABOVE"))
    limit = static_cast<std::size_t>(std::strtoull(v, nullptr, 10));
}

}  // namespace

extern "C" void* malloc(std::size_t n) {
  if (n >= limit) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(n);
}

extern "C" void* mmap(void* at, std::size_t n, int prot, int flags, int fd,
                      off_t offset) {
  if ((flags & MAP_ANONYMOUS) != 0 && n >= limit) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  return reinterpret_cast<void*>(::syscall(SYS_mmap, at, n, prot, flags, fd, offset));
}
