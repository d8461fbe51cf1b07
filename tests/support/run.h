// Runs a built program as a child process and captures what it prints:
// an argument vector, no shell, so a path or an argument holds whatever
// bytes a test gives it. The child gets a process group of its own, so a
// timeout kills whatever it started as well.
//
// POSIX only. Elsewhere run_program() starts nothing and says so in the
// result (started false), and tests that need it skip.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#define MTCONV_TEST_RUN_POSIX 1
#include <sys/resource.h>
#include <sys/types.h>
#endif

struct program_options {
  // Program and arguments; args[0] is the program's path.
  std::vector<std::string> args;
  // Written to standard input, which is then closed; without it standard
  // input is /dev/null, so a program that reads it ends rather than hangs.
  std::optional<std::string> stdin_text;
  // Standard error goes down the pipe of standard output, so `out` holds
  // both in the order they were written and `err` stays empty.
  bool merge_output = false;
  // The child's working directory; the caller's when empty.
  std::filesystem::path working_dir;
  // "NAME=value" entries that set or replace variables of the inherited
  // environment.
  std::vector<std::string> env;
  // Killed, with its process group, once it has run this long.
  std::chrono::milliseconds timeout = std::chrono::seconds(60);

#ifdef MTCONV_TEST_RUN_POSIX
  // Hooks for conditions a test sets up around the plain run.
  //
  // Called in the child after fork, once its pipes are in place, just
  // before exec: it may only make system calls (the parent may have
  // threads). Returns nullptr, or the name of the step that failed with
  // errno set; the run then reports "name: error" as not started.
  std::function<const char*()> in_child;
  // Waits for the child in place of wait4(pid, ..., 0, ...), e.g. as its
  // tracer; returns the wait status and fills in the resource use.
  std::function<int(pid_t, rusage&)> wait;
  // Looked at every 20 ms while the child runs; true kills it, and
  // `watch_stopped` is set.
  std::function<bool(pid_t)> watch;
#endif
};

struct program_result {
  int status = -1;  // exit status, or -1 when it did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  bool timed_out = false;      // killed for running past the timeout
  bool watch_stopped = false;  // killed because `watch` said so
  std::string out, err;
  std::uint64_t max_rss_kb = 0;  // peak resident size
  // False when the child could not be started as asked; `why` says what
  // failed.
  bool started = true;
  std::string why;
};

program_result run_program(const program_options& o);

// Shorthand: the arguments alone, standard input empty.
inline program_result run_program(std::vector<std::string> args) {
  program_options o;
  o.args = std::move(args);
  return run_program(o);
}

// Readable failures in EXPECT_EQ and friends.
void PrintTo(const program_result& r, std::ostream* os);
