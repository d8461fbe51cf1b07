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
  // The readers ahead keep glibc's heap a thread: the columns and read
  // buffers, the blocks that would stay resident in every one of them,
  // are kept memory of their own (driver/engine/kept_memory.h), and one
  // heap for all would make each small allocation wait on the others'
  // (a folder converted again, compared file by file, took a third
  // longer on seven processors).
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
