// mtconv: LEMI-424 text files to QVT data sets. The work is in
// driver/console.h.
#include "driver/console.h"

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
#endif
  return run(argc, argv);
}
