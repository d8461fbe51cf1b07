// mtconv: logger text files to QVT data sets. The work is run()
// (driver/program/run.h); main gives it the console and the product's formats,
// and tells a failure that nothing else expects.
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "driver/formats/table.h"
#include "driver/conversion/messages.h"
#include "driver/program/run.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // Each file's columns are freed before the next file's are made. By
  // default glibc hands large blocks back to the system at every free, so
  // each file of a directory pays again for faulting its pages in; kept,
  // the next file reuses them. Blocks beyond 32 MiB (a day's column is
  // 2 MiB; only a line of tens of megabytes needs more) still go back at
  // once, so such a line does not leave its old buffers resident.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // The readers ahead run on threads of their own, and glibc gives each a
  // heap of its own, each keeping what it freed: a reader's columns then
  // stay resident beside every other reader's. One heap keeps them once;
  // a file's few large blocks make no contention for it.
  mallopt(M_ARENA_MAX, 1);
#endif
  std::string converting;
  try {
    const std::vector<std::string> args(argv, argv + argc);
    return run(args, std::cout, std::cerr, product_formats(), converting);
  } catch (const std::bad_alloc&) {
    std::cerr << messages::out_of_memory(converting);
  } catch (const std::exception& e) {
    std::cerr << messages::unforeseen(e.what(), converting);
  } catch (...) {
    std::cerr << messages::unforeseen("unknown", converting);
  }
  return exit_failed;
}
