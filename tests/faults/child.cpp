#include "child.h"

#include "tests/support/temp_dir.h"

#ifdef MTCONV_FAULTS_POSIX

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>

namespace faults {
namespace {

#if defined(__linux__) && defined(PTRACE_GET_SYSCALL_INFO)
#define MTCONV_FAULTS_TRACE 1
#endif

// A traced child cannot run the leak checker, which stops the process by
// tracing it itself.
std::string without_leak_check() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string v = asan ? asan : "";
  if (!v.empty()) v += ':';
  return "ASAN_OPTIONS=" + v + "detect_leaks=0";
}

std::uint64_t resident_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
  std::uint64_t size = 0, resident = 0;
  if (!(in >> size >> resident)) return 0;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}

#ifdef MTCONV_FAULTS_TRACE
// A text in the stopped child's memory.
std::string child_text(pid_t pid, std::uint64_t addr) {
  const std::string mem = "/proc/" + std::to_string(pid) + "/mem";
  const int fd = ::open(mem.c_str(), O_RDONLY | O_CLOEXEC);
  std::string s;
  if (fd < 0) return s;
  char c;
  while (s.size() < 4096 &&
         ::pread(fd, &c, 1, static_cast<off_t>(addr + s.size())) == 1 && c != 0)
    s += c;
  ::close(fd);
  return s;
}

// Runs the stopped child to its end, calling on_open at the entry of
// every open of any of its threads (the program reads files on threads
// of its own).
int trace(pid_t pid, const std::function<void(const std::string&)>& on_open,
          rusage& ru) {
  int st = 0;
  if (::wait4(pid, &st, __WALL, &ru) < 0 || !WIFSTOPPED(st)) return st;
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC |
               PTRACE_O_TRACECLONE);
  pid_t tid = pid;  // the stopped thread, resumed next
  int deliver = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, tid, nullptr, deliver);
    deliver = 0;
    // The next thread to stop; one that ended is not resumed.
    for (;;) {
      rusage tru{};
      tid = ::wait4(-1, &st, __WALL, &tru);
      if (tid < 0) return st;
      if (!WIFEXITED(st) && !WIFSIGNALED(st)) break;
      if (tid == pid) {
        ru = tru;
        return st;
      }
    }
    const int sig = WIFSTOPPED(st) ? WSTOPSIG(st) : 0;
    if (sig == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info) > 0 &&
          info.op == PTRACE_SYSCALL_INFO_ENTRY) {
        if (info.entry.nr == SYS_openat)
          on_open(child_text(tid, info.entry.args[1]));
#ifdef SYS_open
        else if (info.entry.nr == SYS_open)
          on_open(child_text(tid, info.entry.args[0]));
#endif
      }
    } else if (sig != SIGTRAP && sig != SIGSTOP) {
      deliver = sig;  // a real signal: pass it on
    }
  }
}
#endif

}  // namespace

child_result run_child(const child_options& o) {
  child_result r;
#ifndef MTCONV_FAULTS_TRACE
  if (o.on_open) {
    r.set_up = false;
    r.why = "system calls cannot be traced on this system";
    return r;
  }
#endif
  const bool traced = static_cast<bool>(o.on_open);
  program_options p;
  p.args = o.args;
  p.timeout = std::chrono::seconds(o.timeout_seconds);
  if (traced) p.env.push_back(without_leak_check());
  // A child that runs away must not take the machine's memory with it.
  p.watch = [&o](pid_t pid) { return resident_kb(pid) > o.rss_limit_kb; };
  p.in_child = [&o, traced]() -> const char* {
#ifdef MTCONV_FAULTS_TRACE
    if (traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
      return "ptrace";
#endif
    // Ignored signals stay ignored across exec: a write past the limit
    // then fails with EFBIG instead of killing the program.
    ::signal(SIGXFSZ, SIG_IGN);
    if (o.file_size_limit) {
      const rlimit lim{static_cast<rlim_t>(*o.file_size_limit),
                       static_cast<rlim_t>(*o.file_size_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return "setrlimit";
    }
    if (o.read_only_bind) {
#ifdef __linux__
      const char* dir = o.read_only_bind->c_str();
      if (::unshare(CLONE_NEWNS) != 0) return "unshare";
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "mount private";
      if (::mount(dir, dir, nullptr, MS_BIND, nullptr) != 0)
        return "mount bind";
      if (::mount(nullptr, dir, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                  nullptr) != 0)
        return "mount read-only";
#else
      errno = ENOSYS;
      return "mount namespace";
#endif
    }
    if (traced) ::raise(SIGSTOP);  // the tracer sets its options here
    return nullptr;
  };
#ifdef MTCONV_FAULTS_TRACE
  if (traced)
    p.wait = [&o](pid_t pid, rusage& ru) { return trace(pid, o.on_open, ru); };
#endif
  static_cast<program_result&>(r) = run_program(p);
  r.set_up = r.started;
  r.too_big = r.watch_stopped;
  return r;
}

bool can_bind_read_only() {
  static const bool can = [] {
    const temp_dir dir;
    child_options o;
    o.args = {"/bin/sh", "-c", "exit 0"};
    o.read_only_bind = dir.path().string();
    return run_child(o).set_up;
  }();
  return can;
}

bool can_trace() {
#ifdef MTCONV_FAULTS_TRACE
  static const bool can = [] {
    child_options o;
    o.args = {"/bin/sh", "-c", "exit 0"};
    bool opened = false;
    o.on_open = [&](const std::string&) { opened = true; };
    const child_result r = run_child(o);
    return r.set_up && r.status == 0 && opened;
  }();
  return can;
#else
  return false;
#endif
}

}  // namespace faults

#else  // not POSIX: every fault test skips

namespace faults {
child_result run_child(const child_options&) {
  child_result r;
  r.set_up = false;
  r.why = "child processes are run with POSIX calls only";
  return r;
}
bool can_bind_read_only() { return false; }
bool can_trace() { return false; }
}  // namespace faults

#endif
