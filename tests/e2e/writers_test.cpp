// Two mtconv runs into one output folder at the same time. Runs that
// would write data sets of the same names claim them first, so one of
// them writes them all and the other fails at once, touching nothing;
// runs of other names go on side by side. A claim dies with its process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cctype>
#include <chrono>
#include <cstring>

#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "driver/output/set_claims.h"
#include "qvt/iqvt.h"
#include "tests/support/lemi_record.h"
#include "tests/support/run.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr int hours = 12;  // 12:00 to 23:59, the day lemi_time covers

// An input folder of hourly files; each file of folder `seconds` long,
// so a data set tells which folder it came from by its length.
void write_folder(const fs::path& dir, int seconds, double value) {
  fs::create_directories(dir);
  lemi_values v = typical_values;
  v[0] = value;
  for (int h = 0; h < hours; ++h) {
    std::string text;
    for (int s = 0; s < seconds; ++s)
      text += lemi_record(lemi_time(h * 3600 + s), v) + "\n";
    char name[32];
    std::snprintf(name, sizeof name, "2019050512%02d.TXT", h);
    write_file(dir / name, text);
  }
}

// Every data set of `out` opens and is of one run: its header's length
// is one folder's, each channel file holds as many samples, and the first
// sample of Bx is that folder's.
void expect_unmixed(const fs::path& out, int& from_a, int& from_b) {
  for (const auto& e : fs::directory_iterator(out)) {
    if (e.path().extension() != ".qvt") continue;
    SCOPED_TRACE(e.path().string());
    iqvt d;
    ASSERT_TRUE(d.open((e.path().parent_path() / e.path().stem()).string()))
        << d.status;
    // With -r, the folder's files are one run of `hours` hours (b's with
    // half-hour gaps inside).
    ASSERT_TRUE(d.length == 3600 || d.length == 1800 ||
                d.length == hours * 3600 || d.length == hours * 3600 - 1800)
        << d.length;
    double bx = 0;
    ASSERT_EQ(d.chans[0]->read(1, &bx, 0), 0);
    const bool a = d.length % 3600 == 0;
    EXPECT_EQ(bx, a ? 1.0 : 2.0);
    for (const auto& c : d.chans)
      EXPECT_EQ(fs::file_size(c->file), static_cast<std::uintmax_t>(d.length) * 4);
    (a ? from_a : from_b)++;
  }
}

class Writers : public ::testing::Test {
 protected:
  void SetUp() override {
    write_folder(a_, 3600, 1);
    write_folder(b_, 1800, 2);
  }
  std::string dir(const fs::path& p) const { return p.string() + "/"; }
  std::future<program_result> start(const fs::path& in, const std::string& station,
                                    const char* option = nullptr) {
    std::vector<std::string> args{MTCONV_BIN};
    if (option != nullptr) args.push_back(option);
    // b's half-hour gaps stay inside its run: both runs make one data set.
    if (option != nullptr && std::string_view(option) == "-r")
      args.push_back("--max-gap=1h");
    for (const std::string& a : {dir(in), dir(out_), station, std::string("3")})
      args.push_back(a);
    return std::async(std::launch::async, [args] {
      program_options o;
      o.args = args;
      o.timeout = std::chrono::seconds(60);
      return run_program(o);
    });
  }
  temp_dir tmp_;
  const fs::path a_ = tmp_.path() / "a", b_ = tmp_.path() / "b",
                 out_ = tmp_.path() / "out";
};

const char* const in_use = "QVT data set being written by another run : ";

// Different inputs, the same names, twenty times (plain, and with each
// option that changes how data sets are written): every data set is
// whole and of one run; a run that lost the claim says so and wrote
// nothing, and the lock file does not outlive the runs.
TEST_F(Writers, TwoRunsOfTheSameNamesNeverMix) {
  const char* const options[] = {nullptr, "-r", "-k", "--qc", "--sync"};
  int losses = 0;
  for (int trial = 0; trial < 20; ++trial) {
    const char* option = options[trial % 5];
    SCOPED_TRACE(std::to_string(trial) + (option ? std::string(" ") + option : ""));
    fs::remove_all(out_);
    fs::create_directories(out_);
    auto first = start(a_, "S01", option);
    auto second = start(b_, "S01", option);
    const program_result ra = first.get(), rb = second.get();
    for (const program_result* r : {&ra, &rb}) {
      ASSERT_TRUE(r->started) << r->why;
      EXPECT_FALSE(r->timed_out);
      if (r->status == 0) continue;
      ++losses;
      EXPECT_EQ(r->status, 1);
      EXPECT_NE(r->err.find(in_use + dir(out_) + "S01_2019050512"),
                std::string::npos) << r->err;
      EXPECT_NE(r->err.find("(lock " + dir(out_) + ".mtconv.lock, held by process "),
                std::string::npos) << r->err;
      EXPECT_EQ(r->out.find("Output:"), std::string::npos) << r->out;
    }
    EXPECT_TRUE(ra.status == 0 || rb.status == 0) << "one run always wins";
    int from_a = 0, from_b = 0;
    expect_unmixed(out_, from_a, from_b);
    // The loser made nothing: all data sets are the winner's, or, when
    // the runs did not meet, the later one's.
    EXPECT_EQ(from_a + from_b, option && option == std::string("-r") ? 1 : hours);
    if (ra.status != 0) {
      EXPECT_EQ(from_a, 0);
    }
    if (rb.status != 0) {
      EXPECT_EQ(from_b, 0);
    }
    EXPECT_FALSE(fs::exists(out_ / ".mtconv.lock"));
  }
  std::printf("runs that lost the claim: %d of 20 pairs\n", losses);
}

// One input folder as two stations, and two folders as two stations, at
// once: no name in common, so both runs convert everything.
TEST_F(Writers, OtherStationsGoOnSideBySide) {
  for (const auto& [x, y] : {std::pair{a_, a_}, std::pair{a_, b_}}) {
    fs::remove_all(out_);
    fs::create_directories(out_);
    auto first = start(x, "S01");
    auto second = start(y, "S02");
    const program_result r1 = first.get(), r2 = second.get();
    EXPECT_EQ(r1.status, 0) << r1.err;
    EXPECT_EQ(r2.status, 0) << r2.err;
    int from_a = 0, from_b = 0;
    expect_unmixed(out_, from_a, from_b);
    EXPECT_EQ(from_a + from_b, 2 * hours);
    EXPECT_FALSE(fs::exists(out_ / ".mtconv.lock"));
  }
  // Many at once, ending at different times: a run that removes the lock
  // file as it ends never makes another fail, nor leaves it behind.
  for (int round = 0; round < 5; ++round) {
    fs::remove_all(out_);
    fs::create_directories(out_);
    std::vector<std::future<program_result>> runs;
    for (int s = 0; s < 6; ++s)
      runs.push_back(start(s % 2 ? a_ : b_, "S1" + std::to_string(s)));
    for (auto& f : runs) {
      const program_result r = f.get();
      EXPECT_EQ(r.status, 0) << r.err;
    }
    int from_a = 0, from_b = 0;
    expect_unmixed(out_, from_a, from_b);
    EXPECT_EQ(from_a + from_b, 6 * hours);
    EXPECT_FALSE(fs::exists(out_ / ".mtconv.lock"));
  }
}

// A data set claimed by a live process: the run fails before it makes
// anything, naming the data set, the lock and the holder; once the
// holder is gone (its claim dropped as a killed process's is), it runs.
TEST_F(Writers, AClaimHeldElsewhereStopsTheRunAtOnce) {
  fs::create_directories(out_);
  {
    set_claims other;
    ASSERT_EQ(other.claim(dir(out_), {"S01_201905051207"}),
              set_claims::outcome::taken);
    const program_result r = run_program({MTCONV_BIN, dir(a_), dir(out_), "S01", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.ends_with(std::string(in_use) + dir(out_) +
                                "S01_201905051207 (lock " + dir(out_) +
                                ".mtconv.lock, held by process " +
                                std::to_string(::getpid()) + ")\n"))
        << r.err;
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(out_)) left.push_back(e.path());
    EXPECT_EQ(left, std::vector<fs::path>{out_ / ".mtconv.lock"});
    // Another station is not held.
    EXPECT_EQ(run_program({MTCONV_BIN, dir(a_), dir(out_), "S02", "0"}).status, 0);
  }
  const program_result r = run_program({MTCONV_BIN, dir(a_), dir(out_), "S01", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(out_ / ".mtconv.lock"));
}

// A process killed while it holds its claim leaves the lock file behind,
// but no lock: the next run converts, and removes the file.
TEST_F(Writers, AKilledHolderDoesNotBlockTheNext) {
  fs::create_directories(out_);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    set_claims mine;
    const bool taken =
        mine.claim(dir(out_), {"S01_201905051200"}) == set_claims::outcome::taken;
    const char c = taken ? 'y' : 'n';
    if (::write(ready[1], &c, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(c, 'y');
  EXPECT_EQ(run_program({MTCONV_BIN, dir(a_), dir(out_), "S01", "0"}).status, 1);
  ::kill(holder, SIGKILL);
  int st = 0;
  ::waitpid(holder, &st, 0);
  EXPECT_TRUE(fs::exists(out_ / ".mtconv.lock"));
  const program_result r = run_program({MTCONV_BIN, dir(a_), dir(out_), "S01", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(out_ / ".mtconv.lock"));
}

// What runs killed outright left aside, named after their processes (the
// report's temporary file, channel files and headers aside): the next
// run that writes there removes each once its process is gone, whatever
// station's, and never what a live process (this test) is writing.
TEST_F(Writers, ADeadRunsPartialFilesGoAndALiveOnesStay) {
  fs::create_directories(out_);
  int st = 0;
  // The number of a process that has ended.
  const auto ended = [&st] {
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    return gone > 0 && ::waitpid(gone, &st, 0) == gone ? std::to_string(gone) : std::string("0");
  };
  const std::string dead = ended(), dead2 = ended(), live = std::to_string(::getpid());
  ASSERT_NE(dead, "0");
  ASSERT_NE(dead2, "0");
  const struct {
    std::string name;
    bool stays;
    bool folder = false;
    const char* inside = nullptr;  // a file in the folder
  } cases[] = {
      {"report.json." + dead + ".partial", false},
      {"S01_201905051200.3." + dead + ".partial", false},
      {"S01_201905051200.qvt." + dead + ".partial", false},
      {"S07_209901010000.12." + dead + ".partial", false},
      {"report.json." + live + ".partial", true},
      {"S01_201905051200.3." + live + ".partial", true},
      {"S01_201905051200.qvt." + live + ".partial", true},
      // Not of this run's report nor of a data set; no process's number;
      // not ending so; a folder.
      {"other.json." + dead + ".partial", true},
      {"S01_201905051200.3.0" + dead + ".partial", true},
      {"S01_201905051200.3." + dead + ".partial.old", true},
      {"S01_201905051201.qvt." + dead + ".partial", true, true},
      // Named by its data set's header: a run killed while it put the
      // data set in place left it whole, on these files.
      {"S07_209901010000.qvt", true},
      {"S07_209901010000.1." + dead + ".partial", true},
      {"S07_209901010000.1.rsp." + dead + ".partial", true},
      {"S01_201905051200.1.rsp." + dead + ".partial", false},
      {"S01_201905051200.1.rsp." + live + ".partial", true},
      // The folder aside of a run's large files, with what it holds.
      {".mtconv." + dead, false, true, "S01_201905051200.1"},
      {".mtconv." + live, true, true, "S01_201905051200.1"},
      // Claimed by a run this machine does not see (one on another
      // machine writing into a shared folder), whose numbers mean nothing
      // here: its files stay, whatever the number, and so does its folder.
      {"S09_209901010000.2." + dead + ".partial", true},
      {".mtconv." + dead2, true, true, "S09_209901010000.qvt"},
  };
  for (const auto& c : cases) {
    if (!c.folder)
      write_file(out_ / c.name, c.name.ends_with(".qvt")
                                    ? " comment*{response: S07_209901010000.1.rsp." + dead +
                                          ".partial}\n file{S07_209901010000.1." + dead +
                                          ".partial}\n"
                                    : "x");
    else if (fs::create_directory(out_ / c.name); c.inside != nullptr)
      write_file(out_ / c.name / c.inside, "x");
  }
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    set_claims elsewhere;
    const bool taken =
        elsewhere.claim(dir(out_), {"S09_209901010000"}) == set_claims::outcome::taken;
    const char c = taken ? 'y' : 'n';
    if (::write(ready[1], &c, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(answer, 'y');
  const program_result r = run_program({MTCONV_BIN, "--report", (out_ / "report.json").string(),
                                        dir(a_), dir(out_), "S01", "0"});
  ::kill(holder, SIGKILL);
  ::waitpid(holder, &st, 0);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(out_ / "report.json"));
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(out_ / c.name), c.stays) << c.name;
    if (c.stays && c.inside != nullptr) {
      EXPECT_TRUE(fs::exists(out_ / c.name / c.inside));
    }
  }
}

// Ctrl-C or a kill (SIGINT, SIGTERM) in the middle of a run: it ends by
// the signal, and leaves neither the lock file nor the report's temporary
// file, nor a data set that looks finished but is not. Of the data sets
// being written (one a thread) none looks finished.
TEST_F(Writers, AnInterruptedRunLeavesNoTemporaryFile) {
  int interrupted = 0;
  for (int trial = 0; trial < 8; ++trial) {
    const int sig = trial % 2 ? SIGTERM : SIGINT;
    SCOPED_TRACE(std::to_string(trial) + " " + strsignal(sig));
    fs::remove_all(out_);
    fs::create_directories(out_);
    program_options o;
    // --sync puts each data set on the device: a run long enough to stop.
    o.args = {MTCONV_BIN, "--sync", "--threads", "2", "--report",
              (out_ / "report.json").string(), dir(a_), dir(out_), "S01", "3"};
    // Signalled once it has written a few data sets, later each trial.
    int ticks = 0;
    o.watch = [&](pid_t pid) {
      int sets = 0;
      for (const auto& e : fs::directory_iterator(out_))
        sets += e.path().extension() == ".qvt";
      if (sets >= 1 + trial % 4 && ticks++ == 0) ::kill(pid, sig);
      return false;
    };
    const program_result r = run_program(o);
    ASSERT_TRUE(r.started) << r.why;
    if (r.signal == 0) continue;  // done before the signal
    ++interrupted;
    EXPECT_EQ(r.signal, sig);
    int from_a = 0, unfinished = 0;
    for (const auto& e : fs::directory_iterator(out_)) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(e.path().extension() == ".qvt" ||
                  std::isdigit(static_cast<unsigned char>(name.back())))
          << name;
      if (e.path().extension() == ".qvt" && fs::file_size(e.path()) == 0) {
        ++unfinished;
        fs::remove(e.path());
      }
    }
    EXPECT_LE(unfinished, 2);
    int from_b = 0;
    expect_unmixed(out_, from_a, from_b);
  }
  EXPECT_GT(interrupted, 0);
}

// Two users writing into one folder: the lock file one user's run made
// is the other's to lock too, whatever the first one's umask; and a run
// that could not lock it would stop, never write unclaimed.
TEST_F(Writers, AnotherUsersLockFileStillKeepsItsRunOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run mtconv as another user";
  for (const fs::path& p : {tmp_.path(), a_, out_}) {
    fs::create_directories(p);
    fs::permissions(p, fs::perms::all);
  }
  program_options o;
  o.args = {MTCONV_BIN, dir(a_), dir(out_), "S01", "0"};
  o.in_child = []() -> const char* {
    if (::setgid(65534) != 0) return "setgid";
    if (::setuid(65534) != 0) return "setuid";
    return nullptr;
  };
  {
    const mode_t old = ::umask(077);
    set_claims mine;
    const set_claims::outcome taken = mine.claim(dir(out_), {"S01_201905051203"});
    ::umask(old);
    ASSERT_EQ(taken, set_claims::outcome::taken);
    const program_result r = run_program(o);
    ASSERT_TRUE(r.started) << r.why;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(in_use + dir(out_) + "S01_201905051203"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(out_ / "S01_201905051200.qvt"));
  }
  const program_result r = run_program(o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(out_ / ".mtconv.lock"));
}

// A link planted as the lock file is replaced, never followed: its
// target is neither written nor locked nor removed.
TEST_F(Writers, ALinkAtTheLockFileIsNotFollowed) {
  fs::create_directories(out_);
  const fs::path target = tmp_.path() / "precious";
  write_file(target, "keep");
  fs::create_symlink(target, out_ / ".mtconv.lock");
  const program_result r = run_program({MTCONV_BIN, dir(a_), dir(out_), "S01", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(target), "keep");
  EXPECT_FALSE(fs::exists(fs::symlink_status(out_ / ".mtconv.lock")));
}

// A folder or FIFO where the lock file goes: the run cannot claim, so
// it stops before it writes anything, and the thing is left as it was.
TEST_F(Writers, SomethingElseAtTheLockFileStopsTheRun) {
  const fs::path lock = out_ / ".mtconv.lock";
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "FIFO" : "folder");
    fs::remove_all(out_);
    fs::create_directories(out_);
    if (fifo)
      ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    else
      fs::create_directory(lock);
    const program_result r = run_program({MTCONV_BIN, dir(a_), dir(out_), "S01", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.ends_with("QVT lock error : " + lock.string() + "\n")) << r.err;
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(out_)) left.push_back(e.path());
    EXPECT_EQ(left, std::vector<fs::path>{lock});
    EXPECT_EQ(fs::status(lock).type(),
              fifo ? fs::file_type::fifo : fs::file_type::directory);
  }
}

// One process claims a folder once at a time: its record locks would
// not keep its own second claim out, and closing one would drop both.
TEST(SetClaims, OneClaimOfAFolderInAProcess) {
  temp_dir tmp;
  const std::string out = tmp.path().string() + "/";
  set_claims first, second;
  ASSERT_EQ(first.claim(out, {"S01_201905051200"}), set_claims::outcome::taken);
  EXPECT_EQ(second.claim(tmp.path().string() + "/./", {"S02_201905051200"}),
            set_claims::outcome::held);
  EXPECT_EQ(second.holder(), static_cast<long>(::getpid()));
  first.release();
  EXPECT_FALSE(fs::exists(tmp.path() / ".mtconv.lock"));
  EXPECT_EQ(second.claim(out, {"S01_201905051200"}), set_claims::outcome::taken);
  EXPECT_EQ(first.claim(out + "missing/", {"S01_201905051200"}),
            set_claims::outcome::no_folder);
}

// Processes that claim names of their own over and over, each removing
// the lock file as it lets go: none is ever refused, though one may meet
// another's removal, or find its locks on a file just removed.
TEST(SetClaims, ClaimsOfOtherNamesNeverMeetAcrossRemovals) {
  temp_dir tmp;
  const std::string out = tmp.path().string() + "/";
  std::vector<pid_t> children;
  for (int p = 0; p < 4; ++p) {
    const pid_t c = ::fork();
    ASSERT_GE(c, 0);
    if (c == 0) {
      const std::string name = "S0" + std::to_string(p) + "_201905051200";
      for (int k = 0; k < 1500; ++k) {
        set_claims mine;
        if (mine.claim(out, {name}) != set_claims::outcome::taken) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(c);
  }
  for (const pid_t c : children) {
    int st = 0;
    ASSERT_EQ(::waitpid(c, &st, 0), c);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "a claim was refused";
  }
  EXPECT_FALSE(fs::exists(tmp.path() / ".mtconv.lock"));
}

// Processes that claim one name over and over: whoever holds it is alone
// (a marker file made exclusively while held is never there already),
// though the lock file is removed and made again all the time.
TEST(SetClaims, OneNameHasOneHolderAcrossRemovals) {
  temp_dir tmp;
  const std::string out = tmp.path().string() + "/";
  const std::string marker = out + "holder";
  std::vector<pid_t> children;
  for (int p = 0; p < 4; ++p) {
    const pid_t c = ::fork();
    ASSERT_GE(c, 0);
    if (c == 0) {
      int taken = 0;
      // Past its rounds a child that never held the name tries on for a
      // while: on a busy machine the others may have held it every time.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      for (int k = 0; k < 1500 || (taken == 0 && std::chrono::steady_clock::now() < until);
           ++k) {
        set_claims mine;
        const set_claims::outcome o = mine.claim(out, {"S01_201905051200"});
        if (o == set_claims::outcome::held) continue;
        if (o != set_claims::outcome::taken) ::_exit(2);
        const int fd = ::open(marker.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd < 0) ::_exit(1);
        ::close(fd);
        ::unlink(marker.c_str());
        ++taken;
      }
      ::_exit(taken > 0 ? 0 : 3);
    }
    children.push_back(c);
  }
  for (const pid_t c : children) {
    int st = 0;
    ASSERT_EQ(::waitpid(c, &st, 0), c);
    EXPECT_TRUE(WIFEXITED(st)) << st;
    EXPECT_EQ(WEXITSTATUS(st), 0) << "1: two holders at once, 2: a failed lock";
  }
}

// Where a lock byte lies depends on the name alone, its case aside, and
// names spread.
TEST(LockSlot, AStableSpreadOfNames) {
  EXPECT_EQ(lock_slot("S01_201905051200", 1000), lock_slot("S01_201905051200", 1000));
  EXPECT_NE(lock_slot("S01_201905051200", 1ull << 62),
            lock_slot("S01_201905051201", 1ull << 62));
  // One file where case is not told apart: one claim.
  EXPECT_EQ(lock_slot("S01_201905051200", 1ull << 62), lock_slot("s01_201905051200", 1ull << 62));
  EXPECT_LT(lock_slot("x", 7), 7u);
  EXPECT_EQ(lock_slot("x", 0), 0u);
}

}  // namespace
