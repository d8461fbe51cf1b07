// Runs the built mtconv through the test runner (tests/support/run.h)
// under conditions that a shell cannot set up: a file size limit with
// SIGXFSZ ignored, a private mount namespace with a read-only bind, a
// watch that kills it when it grows too big, and a tracer that stops it
// at the moment it opens a given file, so the test can change the file
// system in between.
//
// POSIX only (Linux for the mount namespace and the tracer); on other
// systems MTCONV_FAULTS_POSIX is not defined and the tests skip.
#pragma once

#if defined(__unix__) || defined(__APPLE__)
#define MTCONV_FAULTS_POSIX 1
#endif

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace faults {

struct child_options {
  // Program and arguments; args[0] is the program's path.
  std::vector<std::string> args;
  // RLIMIT_FSIZE for the child, in bytes.
  std::optional<std::uint64_t> file_size_limit;
  // Bind this directory read-only onto itself in a private mount
  // namespace before the program starts.
  std::optional<std::string> read_only_bind;
  // Killed (and timed_out set) after this long.
  int timeout_seconds = 20;
  // Killed (and too_big set) once its resident size passes this.
  std::uint64_t rss_limit_kb = 4u << 20;
  // Called with the path of every file the program opens, while it is
  // stopped just before the open; empty for an untraced run.
  std::function<void(const std::string&)> on_open;
};

// The run as the runner reports it, and which condition failed it.
struct child_result : program_result {
  bool too_big = false;  // killed for passing rss_limit_kb
  // False when the condition could not be set up here (no mount
  // namespace, no tracing); `why` then says what failed.
  bool set_up = true;
};

child_result run_child(const child_options& o);

// Whether a read-only bind mount can be made here (needs root or a user
// namespace); probed once in a throw-away child.
bool can_bind_read_only();
// Whether this process may trace its children's system calls.
bool can_trace();

}  // namespace faults
