#include "tests/support/run.h"

#include <cstring>

#ifdef MTCONV_TEST_RUN_POSIX

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

extern char** environ;

namespace {

// Close-on-exec on both ends: only the ends the child dups survive its
// exec, so no other child keeps a pipe open by accident.
bool make_pipe(int fd[2]) {
  if (::pipe(fd) != 0) return false;
  for (int i = 0; i < 2; ++i) ::fcntl(fd[i], F_SETFD, FD_CLOEXEC);
  return true;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// What went wrong in the child before exec, sent back through a pipe
// that exec closes.
[[noreturn]] void child_fail(int fd, const char* what) {
  const int e = errno;
  char msg[256];
  const int n = std::snprintf(msg, sizeof msg, "%s: %s", what, std::strerror(e));
  if (n > 0) (void)!::write(fd, msg, static_cast<std::size_t>(n));
  ::_exit(127);
}

// The caller's environment with the given entries set or replaced.
std::vector<std::string> environment(const std::vector<std::string>& set) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    const std::string name = v.substr(0, v.find('=') + 1);
    if (std::none_of(set.begin(), set.end(), [&](const std::string& s) {
          return s.compare(0, name.size(), name) == 0;
        }))
      env.push_back(v);
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

// Feeds standard input and reads the output pipes until all three are
// closed, so that a child writing much to one stream never blocks while
// the other is read or its input is written.
void pump(int in, const std::string& text, int out, int err,
          program_result& r) {
  // A child that does not read its input closes the pipe: the write
  // fails with EPIPE instead of killing the test.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

  pollfd fds[3] = {{out, POLLIN, 0}, {err, POLLIN, 0}, {in, POLLOUT, 0}};
  std::string* to[2] = {&r.out, &r.err};
  std::size_t written = 0;
  if (fds[2].fd >= 0 && text.empty()) close_fd(fds[2].fd);
  while (fds[0].fd >= 0 || fds[1].fd >= 0 || fds[2].fd >= 0) {
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0)
        to[i]->append(buf, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EINTR)
        close_fd(fds[i].fd);
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t n = ::write(fds[2].fd, text.data() + written,
                                std::min<std::size_t>(text.size() - written, 65536));
      if (n > 0) written += static_cast<std::size_t>(n);
      if (written == text.size() ||
          (n < 0 && errno != EINTR && errno != EAGAIN))
        close_fd(fds[2].fd);
    }
  }
  for (pollfd& p : fds) close_fd(p.fd);
}

// Kills the child's process group once it is over time, or once `watch`
// says so.
class watchdog {
 public:
  watchdog(pid_t pid, const program_options& o)
      : pid_(pid),
        thread_([this, &o] {
          const auto deadline = std::chrono::steady_clock::now() + o.timeout;
          std::unique_lock<std::mutex> lock(m_);
          while (!done_) {
            if (std::chrono::steady_clock::now() >= deadline) {
              timed_out = true;
              kill();
              return;
            }
            if (o.watch && !reaped_ && o.watch(pid_)) {
              watch_stopped = true;
              kill();
              return;
            }
            cv_.wait_for(lock, std::chrono::milliseconds(20));
          }
        }) {}
  ~watchdog() { stop(); }

  // From here on the pid may belong to another process: only the group,
  // which lives as long as anything the child started, may be killed.
  void reaped() {
    std::lock_guard<std::mutex> lock(m_);
    reaped_ = true;
  }
  void stop() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  std::atomic<bool> timed_out{false}, watch_stopped{false};

 private:
  void kill() {
    if (::kill(-pid_, SIGKILL) != 0 && !reaped_) ::kill(pid_, SIGKILL);
  }

  const pid_t pid_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false, reaped_ = false;
  std::thread thread_;
};

}  // namespace

program_result run_program(const program_options& o) {
  program_result r;
  if (o.args.empty()) {
    r.started = false;
    r.why = "no program given";
    return r;
  }
  // Everything the child needs is built before fork: after it, the child
  // of a process with threads may only make system calls.
  const std::vector<std::string> env = environment(o.env);
  std::vector<char*> envp, argv;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  for (const auto& a : o.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string dir = o.working_dir.string();

  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1},
      report[2] = {-1, -1};
  const bool piped_in = o.stdin_text.has_value();
  if ((piped_in && !make_pipe(in)) || !make_pipe(out) ||
      (!o.merge_output && !make_pipe(err)) || !make_pipe(report)) {
    for (int* p : {in, out, err, report}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
    r.started = false;
    r.why = std::string("pipe: ") + std::strerror(errno);
    return r;
  }
  const int null = piped_in ? -1 : ::open("/dev/null", O_RDONLY | O_CLOEXEC);

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int rep = report[1];
    ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int err_end = o.merge_output ? out[1] : err[1];
    if (::dup2(piped_in ? in[0] : null, 0) < 0 || ::dup2(out[1], 1) < 0 ||
        ::dup2(err_end, 2) < 0)
      child_fail(rep, "dup2");
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) child_fail(rep, "chdir");
    if (o.in_child)
      if (const char* step = o.in_child()) child_fail(rep, step);
    ::execve(argv[0], argv.data(), envp.data());
    child_fail(rep, "execve");
  }
  // Set here too, so that the group exists whichever of the two runs
  // first.
  if (pid > 0) ::setpgid(pid, pid);
  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  close_fd(report[1]);
  if (null >= 0) ::close(null);
  if (pid < 0) {
    r.why = std::string("fork: ") + std::strerror(errno);
    for (int* fd : {&in[1], &out[0], &err[0], &report[0]}) close_fd(*fd);
    r.started = false;
    return r;
  }
  if (in[1] >= 0) ::fcntl(in[1], F_SETFL, O_NONBLOCK);

  int st = 0;
  rusage ru{};
  {
    watchdog dog(pid, o);
    const std::string no_input;
    std::thread io(pump, in[1], std::cref(o.stdin_text ? *o.stdin_text : no_input),
                   out[0], err[0], std::ref(r));
    if (o.wait) {
      st = o.wait(pid, ru);
    } else {
      while (::wait4(pid, &st, 0, &ru) < 0 && errno == EINTR) {
      }
    }
    dog.reaped();
    // Until whatever holds the pipes is gone, or the timeout kills it.
    io.join();
    dog.stop();
    r.timed_out = dog.timed_out;
    r.watch_stopped = dog.watch_stopped;
  }
  char buf[256];
  ssize_t n;
  while ((n = ::read(report[0], buf, sizeof buf)) > 0)
    r.why.append(buf, static_cast<std::size_t>(n));
  ::close(report[0]);
  if (!r.why.empty()) {
    r.started = false;
    return r;
  }
  if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
  r.max_rss_kb = static_cast<std::uint64_t>(ru.ru_maxrss);  // KiB on Linux
  return r;
}

#else  // no fork and exec here

program_result run_program(const program_options&) {
  program_result r;
  r.started = false;
  r.why = "programs are run with POSIX calls only";
  return r;
}

#endif

void PrintTo(const program_result& r, std::ostream* os) {
  *os << "{status " << r.status;
  if (r.signal != 0) *os << ", signal " << r.signal;
  if (r.timed_out) *os << ", timed out";
  if (r.watch_stopped) *os << ", stopped by its watch";
  if (!r.started) *os << ", not started: " << r.why;
  *os << ",\n stdout \"" << r.out << "\",\n stderr \"" << r.err << "\"}";
}
