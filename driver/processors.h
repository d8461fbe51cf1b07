// The processors this process may run on: the reader's threads are only
// worth starting when there is more than one.
//
// std::thread::hardware_concurrency counts the machine's processors; a
// process pinned to fewer (taskset, a container's cpuset) gets only its
// own, since threads that take turns on one processor only cost.
#pragma once

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

inline unsigned usable_processors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}
