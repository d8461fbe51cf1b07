// Preloaded into a program under test (LD_PRELOAD): malloc refuses every
// block of MTCONV_FAIL_ALLOC_ABOVE bytes or more, as an exhausted memory
// would, so that operator new throws std::bad_alloc where the program
// asks for a large block. Smaller blocks are glibc's own.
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
