// The interrupt clean-up of driver/platform/platform.h in a child process
// that a signal ends: every file it registered is gone, however many
// there were and from however many threads, and every file it forgot is
// still there.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "driver/platform/platform.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr int threads = 4, per_thread = 600;

// File i of thread t: every seventh deep in a folder of a long name, so
// that a slot that held a short path is reused for one of hundreds of
// bytes; every tenth is forgotten right after it is registered.
fs::path file_of(const fs::path& dir, int t, int i) {
  const std::string name = std::to_string(t) + "_" + std::to_string(i) + ".3.1.partial";
  return i % 7 == 3 ? dir / std::string(200, 'd') / (std::string(150, 'f') + name)
                    : dir / name;
}
bool forgotten(int i) { return i % 10 == 0; }

TEST(Interrupt, ASignalRemovesEveryRegisteredFileAndNoForgottenOne) {
  temp_dir dir;
  fs::create_directories(dir.path() / std::string(200, 'd'));
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    for (int t = 0; t < threads; ++t)
      for (int i = 0; i < per_thread; ++i) write_file(file_of(dir.path(), t, i), "x");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::vector<std::thread> registering;
      bool all_taken[threads] = {};
      for (int t = 0; t < threads; ++t)
        registering.emplace_back([&, t] {
          bool taken = true;
          for (int i = 0; i < per_thread; ++i) {
            const int slot = remove_on_interrupt(file_of(dir.path(), t, i).string());
            taken = taken && slot >= 0;
            if (forgotten(i)) forget_on_interrupt(slot);
          }
          all_taken[t] = taken;
        });
      for (std::thread& r : registering) r.join();
      for (const bool taken : all_taken)
        if (!taken) ::_exit(3);
      ::raise(sig);
      ::_exit(4);  // the signal did not end it
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    int wrong = 0;
    for (int t = 0; t < threads; ++t)
      for (int i = 0; i < per_thread; ++i) {
        const fs::path f = file_of(dir.path(), t, i);
        if (fs::exists(f) != forgotten(i) && wrong++ < 5) ADD_FAILURE() << f;
        fs::remove(f);
      }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
