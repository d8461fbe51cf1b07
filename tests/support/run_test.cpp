// The program runner on small /bin/sh children: what it captures, what it
// feeds, and that a child past its time is killed with all it started.
#include "tests/support/run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

#ifdef MTCONV_TEST_RUN_POSIX

program_result sh(const std::string& script, program_options o = {}) {
  o.args = {"/bin/sh", "-c", script};
  return run_program(o);
}

TEST(RunProgram, ExitStatusAndBothStreams) {
  const struct {
    const char* script;
    int status, signal;
    const char* out;
    const char* err;
  } cases[] = {
      {"printf out; printf err >&2", 0, 0, "out", "err"},
      {"printf 'a\\nb'; exit 3", 3, 0, "a\nb", ""},
      {"printf x >&2; exit 255", 255, 0, "", "x"},
      {"printf gone; kill -TERM $$", -1, SIGTERM, "gone", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const program_result r = sh(c.script);
    EXPECT_TRUE(r.started) << r.why;
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.signal, c.signal);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(r.timed_out);
  }
}

TEST(RunProgram, ArgumentsReachTheProgramUnchanged) {
  const program_result r = run_program(
      {"/bin/sh", "-c", "for a; do printf '[%s]' \"$a\"; done", "sh", "a b",
       "'q'", "$HOME", "", ";exit 9", "*"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "[a b]['q'][$HOME][][;exit 9][*]");
}

TEST(RunProgram, MergedStreamsKeepTheirOrder) {
  program_options o;
  o.merge_output = true;
  const program_result r = sh("echo 1; echo 2 >&2; echo 3; echo 4 >&2; echo 5", o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1\n2\n3\n4\n5\n");
  EXPECT_EQ(r.err, "");
}

// More than a pipe holds, in and out at once: the child blocks on a full
// pipe unless the runner writes and reads side by side.
TEST(RunProgram, FeedsStandardInputWhileReadingBothStreams) {
  std::string text;
  for (int i = 0; text.size() < (std::size_t{1} << 20); ++i)
    text += std::to_string(i) + "\n";
  program_options o;
  o.stdin_text = text;
  const program_result r = sh("tee /dev/stderr", o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, text);
  EXPECT_EQ(r.err, text);

  // Without any, standard input is at its end at once.
  const program_result none = sh("cat; echo end");
  EXPECT_EQ(none.out, "end\n");

  // A child that never reads its input does not stop the run.
  o.stdin_text = std::string(std::size_t{4} << 20, 'x');
  const program_result ignored = sh("exec 0<&-; echo done", o);
  EXPECT_EQ(ignored.status, 0);
  EXPECT_EQ(ignored.out, "done\n");
}

// The timeout kills the child and anything it left holding the pipes: a
// late line would show a survivor.
TEST(RunProgram, TimeoutKillsTheChildAndWhatItStarted) {
  program_options o;
  o.timeout = std::chrono::milliseconds(500);
  const program_result r = sh("echo early; sleep 10; echo late", o);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_EQ(r.out, "early\n");

  // The shell itself ends at once; its background child keeps the pipe.
  const program_result bg = sh("(sleep 10; echo late) & echo early", o);
  EXPECT_TRUE(bg.timed_out);
  EXPECT_EQ(bg.status, 0);
  EXPECT_EQ(bg.out, "early\n");
}

TEST(RunProgram, WorkingDirectoryEnvironmentAndFailureToStart) {
  temp_dir dir;
  program_options o;
  o.working_dir = dir.path();
  o.env = {"MTCONV_RUN_TEST=set", "HOME=elsewhere"};
  const program_result r = sh("pwd -P; echo \"$MTCONV_RUN_TEST $HOME\"", o);
  EXPECT_EQ(r.out, std::filesystem::canonical(dir.path()).string() +
                       "\nset elsewhere\n");

  const program_result missing = run_program({dir / "no-such-program"});
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.why.rfind("execve: ", 0), 0u) << missing.why;

  o.working_dir = dir.path() / "gone";
  const program_result no_dir = sh("true", o);
  EXPECT_FALSE(no_dir.started);
  EXPECT_EQ(no_dir.why.rfind("chdir: ", 0), 0u) << no_dir.why;
}

#else

TEST(RunProgram, NeedsPosix) { GTEST_SKIP() << run_program({"x"}).why; }

#endif

}  // namespace
