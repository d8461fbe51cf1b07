#include "child.h"

#ifdef MTCONV_FAULTS_POSIX

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

extern char** environ;

namespace faults {
namespace {

#if defined(__linux__) && defined(PTRACE_GET_SYSCALL_INFO)
#define MTCONV_FAULTS_TRACE 1
#endif

// What went wrong in the child before exec, sent back through a pipe
// that exec closes.
[[noreturn]] void child_fail(int fd, const char* what) {
  const int e = errno;
  char msg[256];
  const int n = std::snprintf(msg, sizeof msg, "%s: %s", what, std::strerror(e));
  if (n > 0) (void)!::write(fd, msg, static_cast<std::size_t>(n));
  ::_exit(127);
}

// The environment of the child. A traced child cannot run the leak
// checker, which stops the process by tracing it itself; and a child
// that runs away must not take the machine's memory with it.
std::vector<std::string> child_environment(bool traced) {
  std::vector<std::string> env;
  std::string asan;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    if (v.rfind("ASAN_OPTIONS=", 0) == 0)
      asan = v.substr(13);
    else
      env.push_back(v);
  }
  if (traced) {
    if (!asan.empty()) asan += ':';
    asan += "detect_leaks=0";
  }
  if (!asan.empty()) env.push_back("ASAN_OPTIONS=" + asan);
  return env;
}

std::uint64_t resident_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
  std::uint64_t size = 0, resident = 0;
  if (!(in >> size >> resident)) return 0;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}

// Kills the child once it is over time or over its size.
class watchdog {
 public:
  watchdog(pid_t pid, const child_options& o)
      : thread_([this, pid, &o] {
          const auto deadline = std::chrono::steady_clock::now() +
                                std::chrono::seconds(o.timeout_seconds);
          std::unique_lock<std::mutex> lock(m_);
          while (!done_) {
            if (std::chrono::steady_clock::now() >= deadline) {
              timed_out = true;
              ::kill(pid, SIGKILL);
              return;
            }
            if (resident_kb(pid) > o.rss_limit_kb) {
              too_big = true;
              ::kill(pid, SIGKILL);
              return;
            }
            cv_.wait_for(lock, std::chrono::milliseconds(20));
          }
        }) {}
  ~watchdog() { stop(); }
  void stop() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  std::atomic<bool> timed_out{false}, too_big{false};

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

void drain(int fd, std::string& to) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      to.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

// Reads both pipes until the child has closed them.
void read_both(int out, int err, child_result& r) {
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* to[2] = {&r.out, &r.err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        to[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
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
  const std::vector<std::string> env = child_environment(traced);
  std::vector<char*> envp, argv;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  for (const auto& a : o.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int out[2], err[2], report[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0 || ::pipe2(report, O_CLOEXEC) != 0) {
    r.set_up = false;
    r.why = "no pipes";
    return r;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int rep = report[1];
#ifdef MTCONV_FAULTS_TRACE
    if (traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
      child_fail(rep, "ptrace");
#endif
    const int null = ::open("/dev/null", O_RDONLY);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(out[1], 1) < 0 ||
        ::dup2(err[1], 2) < 0)
      child_fail(rep, "dup2");
    ::close(out[0]);
    ::close(err[0]);
    // Ignored signals stay ignored across exec: a write past the limit
    // then fails with EFBIG instead of killing the program.
    ::signal(SIGXFSZ, SIG_IGN);
    if (o.file_size_limit) {
      const rlimit lim{static_cast<rlim_t>(*o.file_size_limit),
                       static_cast<rlim_t>(*o.file_size_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) child_fail(rep, "setrlimit");
    }
    if (o.read_only_bind) {
#ifdef __linux__
      const char* dir = o.read_only_bind->c_str();
      if (::unshare(CLONE_NEWNS) != 0) child_fail(rep, "unshare");
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        child_fail(rep, "mount private");
      if (::mount(dir, dir, nullptr, MS_BIND, nullptr) != 0)
        child_fail(rep, "mount bind");
      if (::mount(nullptr, dir, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                  nullptr) != 0)
        child_fail(rep, "mount read-only");
#else
      errno = ENOSYS;
      child_fail(rep, "mount namespace");
#endif
    }
    if (traced) ::raise(SIGSTOP);  // the tracer sets its options here
    ::execve(argv[0], argv.data(), envp.data());
    child_fail(rep, "execve");
  }
  ::close(out[1]);
  ::close(err[1]);
  ::close(report[1]);
  if (pid < 0) {
    ::close(out[0]);
    ::close(err[0]);
    ::close(report[0]);
    r.set_up = false;
    r.why = "fork failed";
    return r;
  }

  int st = 0;
  rusage ru{};
  {
    watchdog dog(pid, o);
#ifdef MTCONV_FAULTS_TRACE
    if (traced) {
      // The program's output is small; the pipes hold it until the end.
      st = trace(pid, o.on_open, ru);
      drain(out[0], r.out);
      drain(err[0], r.err);
    } else
#endif
    {
      read_both(out[0], err[0], r);
      while (::wait4(pid, &st, 0, &ru) < 0 && errno == EINTR) {
      }
    }
    dog.stop();
    r.timed_out = dog.timed_out;
    r.too_big = dog.too_big;
  }
  drain(report[0], r.why);
  ::close(out[0]);
  ::close(err[0]);
  ::close(report[0]);
  if (!r.why.empty()) {
    r.set_up = false;
    return r;
  }
  if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
  r.max_rss_kb = static_cast<std::uint64_t>(ru.ru_maxrss);  // KiB on Linux
  return r;
}

bool can_bind_read_only() {
  static const bool can = [] {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("mtconv_faults_probe_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    child_options o;
    o.args = {"/bin/sh", "-c", "exit 0"};
    o.read_only_bind = dir.string();
    const bool ok = run_child(o).set_up;
    std::filesystem::remove_all(dir);
    return ok;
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
