// The real mtconv against what a field laptop puts in its way: operands
// that cannot name what they must, things other than files where the
// data set goes, two names for one data set, a standard output that
// cannot be written, and a run killed at any moment.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "qvt/iqvt.h"
#include "tests/support/lemi_record.h"
#include "tests/support/run.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string records(int from, int to) {
  std::string text;
  for (int s = from; s < to; ++s) text += lemi_record(lemi_time(s)) + "\n";
  return text;
}

class Obstacles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(in_);
    fs::create_directories(out_);
    write_file((in_ / "201905051200.TXT").string(), records(0, 60));
  }
  std::string in_dir() const { return in_.string() + "/"; }
  std::string out_dir() const { return out_.string() + "/"; }
  // mtconv's command line: `options`, then the folders, station S01 and
  // `components`.
  std::vector<std::string> conversion(std::vector<std::string> options,
                                      const std::string& components) const {
    std::vector<std::string> args = {MTCONV_BIN};
    args.insert(args.end(), options.begin(), options.end());
    for (const std::string& a : {in_dir(), out_dir(), std::string("S01"), components})
      args.push_back(a);
    return args;
  }

  temp_dir dir_;
  const fs::path in_ = dir_.path() / "in";
  const fs::path out_ = dir_.path() / "out";
};

TEST_F(Obstacles, OperandsAndOutputPaths) {
  const std::string in = in_dir(), out = out_dir();
  const std::string set = out + "S01_201905051200";
  const auto fifo = [&](const std::string& name) {
    return [=, this] { ASSERT_EQ(::mkfifo((out_ / name).c_str(), 0600), 0); };
  };
  const auto nothing = [] {};
  const struct {
    const char* name;
    std::function<void()> set_up;
    std::vector<std::string> operands;
    int status;
    std::string err;  // the whole of standard error, or its end
  } cases[] = {
      {"empty INPUT_DIR", nothing, {"", out, "S01", "0"}, 2,
       "INPUT_DIR is empty: name the LEMI-424 directory\n"},
      {"empty OUTPUT_DIR", nothing, {in, "", "S01", "0"}, 2,
       "OUTPUT_DIR is empty: name the QVT directory\n"},
      {"empty STATION", nothing, {in, out, "", "0"}, 2,
       "STATION is empty: name the station\n"},
      {"STATION ../x", nothing, {in, out, "../x", "0"}, 2,
       "STATION may not hold '/' or '\\': it is part of file names\n"},
      {"STATION A/B", nothing, {in, out, "A/B", "0"}, 2,
       "STATION may not hold '/' or '\\': it is part of file names\n"},
      {"STATION A\\B", nothing, {in, out, "A\\B", "0"}, 2,
       "STATION may not hold '/' or '\\': it is part of file names\n"},
      {"STATION with a tab", nothing, {in, out, "S\t1", "0"}, 2,
       "STATION may not hold a control character\n"},
      {"STATION with a line feed", nothing, {in, out, "S\n1", "0"}, 2,
       "STATION may not hold a control character\n"},
      {"STATION \" x\"", nothing, {in, out, " x", "0"}, 2,
       "STATION may not begin or end with a blank, nor hold two blanks in a "
       "row: the header cannot keep them\n"},
      {"STATION \"x \"", nothing, {in, out, "x ", "0"}, 2,
       "STATION may not begin or end with a blank, nor hold two blanks in a "
       "row: the header cannot keep them\n"},
      {"STATION \"a  b\"", nothing, {in, out, "a  b", "0"}, 2,
       "STATION may not begin or end with a blank, nor hold two blanks in a "
       "row: the header cannot keep them\n"},
      {"FIFO as the header", fifo("S01_201905051200.qvt"), {in, out, "S01", "0"},
       1, "QVT create error : " + set + "\n"},
      {"FIFO as a channel file", fifo("S01_201905051200.2"),
       {in, out, "S01", "0"}, 1, "QVT create error : " + set + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out_);
    fs::create_directories(out_);
    c.set_up();
    program_options o;
    o.args = {MTCONV_BIN};
    o.args.insert(o.args.end(), c.operands.begin(), c.operands.end());
    o.timeout = std::chrono::seconds(20);  // a FIFO must not hold the run
    const program_result r = run_program(o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 2) {
      // One line, no banner, nothing read.
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_TRUE(r.err.ends_with(c.err)) << r.err;
      EXPECT_EQ(r.out.find("Done!"), std::string::npos);
      if (fs::is_regular_file(set + ".qvt")) {
        EXPECT_EQ(fs::file_size(set + ".qvt"), 0u);
      }
    }
  }
}

// Links planted in OUTPUT_DIR at the paths of a data set, to files and a
// device outside it, and a second name of a file elsewhere: each is
// replaced by a file of the data set, whose target stays as it was, and
// the data set is written whole.
TEST_F(Obstacles, ALinkAtAnOutputPathIsReplacedNotFollowed) {
  const fs::path victim = dir_.path() / "victim", other = dir_.path() / "other";
  write_file(victim.string(), "keep me");
  write_file(other.string(), "mine too");
  const std::string set = out_dir() + "S01_201905051200";
  fs::create_symlink(victim, set + ".qvt");
  fs::create_symlink(victim, set + ".1");
  fs::create_hard_link(other, set + ".2");
  if (fs::exists("/dev/full")) fs::create_symlink("/dev/full", set + ".3");
  const program_result r =
      run_program({MTCONV_BIN, in_dir(), out_dir(), "S01", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(victim), "keep me");
  EXPECT_EQ(slurp(other), "mine too");
  iqvt d;
  ASSERT_TRUE(d.open(set)) << d.status;
  ASSERT_EQ(d.chans.size(), 3u);
  for (const auto& c : d.chans) {
    EXPECT_FALSE(fs::is_symlink(c->file)) << c->file;
    EXPECT_EQ(fs::hard_link_count(c->file), 1u);
    EXPECT_EQ(fs::file_size(c->file), 60u * 4);
  }
  EXPECT_FALSE(fs::is_symlink(set + ".qvt"));

  // Links to files of the very bytes the run would write are replaced as
  // well: a run again over its own output keeps only files of its own.
  fs::copy_file(set + ".1", victim, fs::copy_options::overwrite_existing);
  fs::copy_file(set + ".2", other, fs::copy_options::overwrite_existing);
  fs::remove(set + ".1");
  fs::remove(set + ".2");
  fs::create_symlink(victim, set + ".1");
  fs::create_hard_link(other, set + ".2");
  const std::string same_victim = slurp(victim), same_other = slurp(other);
  ASSERT_EQ(run_program({MTCONV_BIN, in_dir(), out_dir(), "S01", "0"}).status, 0);
  EXPECT_FALSE(fs::is_symlink(set + ".1"));
  EXPECT_EQ(fs::hard_link_count(set + ".2"), 1u);
  EXPECT_EQ(fs::hard_link_count(other), 1u);
  EXPECT_EQ(slurp(victim), same_victim);
  EXPECT_EQ(slurp(other), same_other);
}

// Every station name the command line takes gives a data set that the
// library reads back, by its path and by its bare name from its folder.
TEST_F(Obstacles, EveryAcceptedStationNameReadsBack) {
  for (const std::string station :
       {"S01", "S:01", "a:b", "-x", "x y", "Ст.1", "a.b", "}{", "#qvt", "S:"}) {
    SCOPED_TRACE(station);
    fs::remove_all(out_);
    fs::create_directories(out_);
    const program_result r =
        run_program({MTCONV_BIN, in_dir(), out_dir(), station, "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string base = station + "_201905051200";
    iqvt by_path;
    ASSERT_TRUE(by_path.open(out_dir() + base)) << by_path.status;
    EXPECT_EQ(by_path.site, station);
    EXPECT_EQ(by_path.length, 60);
    ASSERT_EQ(by_path.chans.size(), 5u);
    for (const auto& c : by_path.chans) {
      SCOPED_TRACE(c->channel);
      EXPECT_EQ(c->length, 60);
      std::vector<double> v(60);
      EXPECT_EQ(c->read(60, v.data(), 0), 0);
      // Channels 1..5 of option 1: Bx By Bz Ex Ey, fields 6 7 8 11 12.
      const int field[] = {6, 7, 8, 11, 12};
      EXPECT_EQ(v[59], static_cast<double>(static_cast<float>(
                           typical_values[field[c->channel - 1] - 6])));
    }
    const fs::path here = fs::current_path();
    fs::current_path(out_);
    iqvt by_name;
    EXPECT_TRUE(by_name.open(base)) << by_name.status;
    fs::current_path(here);
  }
}

// "x.TXT" and "x.txt" make one data set: the second file fails before it
// touches the first one's, with or without --keep-going.
TEST_F(Obstacles, TwoNamesForOneDataSet) {
  const std::string first = records(0, 60), second = records(100, 110);
  write_file((in_ / "201905051200.TXT").string(), first);
  write_file((in_ / "201905051200.txt").string(), second);
  for (const bool keep_going : {false, true}) {
    SCOPED_TRACE(keep_going ? "--keep-going" : "");
    fs::remove_all(out_);
    fs::create_directories(out_);
    const std::vector<std::string> args =
        conversion(keep_going ? std::vector<std::string>{"-k"} : std::vector<std::string>{}, "0");
    const program_result r = run_program(args);
    EXPECT_EQ(r.status, 1);
    const std::string message = "QVT data set already written by an earlier "
                                "file : " + out_dir() + "S01_201905051200\n";
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Done!"), r.out.rfind("Done!"));  // once
    iqvt d;
    ASSERT_TRUE(d.open(out_dir() + "S01_201905051200")) << d.status;
    EXPECT_EQ(d.length, 60);
  }
}

// A file that failed wrote no data set, so the name is still free for the
// next one: an empty "x.TXT" does not keep "x.txt" from being converted.
TEST_F(Obstacles, AFailedFileClaimsNoName) {
  write_file((in_ / "201905051200.TXT").string(), "");
  write_file((in_ / "201905051200.txt").string(), records(0, 60));
  const program_result r =
      run_program({MTCONV_BIN, "-k", in_dir(), out_dir(), "S01", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("already written"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("Not converted: 1 of 2 files\n  " + in_dir() +
                              "201905051200.TXT\n"))
      << r.err;
  iqvt d;
  ASSERT_TRUE(d.open(out_dir() + "S01_201905051200")) << d.status;
  EXPECT_EQ(d.length, 60);
}

// 18 years of seconds fit a 32-bit count but not a channel file's 32-bit
// byte positions: refused before anything is made or allocated. Memory is
// measured above what the program takes to start at all (a sanitizer's
// build takes tens of MiB for that alone).
TEST_F(Obstacles, ARangeBeyondAChannelFileIsTooLong) {
  const std::uint64_t started = run_program({MTCONV_BIN, "--version"}).max_rss_kb;
  std::string late = lemi_record(lemi_time(0)) + "\n";
  late.replace(0, 4, "2037");
  for (const char* cmp : {"0", "3"}) {
    SCOPED_TRACE(cmp);
    write_file((in_ / "201905051200.TXT").string(),
               lemi_record(lemi_time(0)) + "\n" + late);
    const program_result r =
        run_program({MTCONV_BIN, in_dir(), out_dir(), "S01", cmp});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.ends_with("Time range too long!\n")) << r.err;
    EXPECT_EQ(r.out.find("Number of samples"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_empty(out_));
    EXPECT_LT(r.max_rss_kb, started + (32u << 10));
  }
}

TEST_F(Obstacles, AStandardOutputThatCannotBeWrittenIsAFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  program_options o;
  o.args = {MTCONV_BIN, in_dir(), out_dir(), "S01", "0"};
  // Standard output on /dev/full, where every write fails (ENOSPC).
  o.in_child = []() -> const char* {
    const int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0 || ::dup2(fd, 1) < 0) return "/dev/full";
    return nullptr;
  };
  o.timeout = std::chrono::seconds(20);
  const program_result r = run_program(o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with("Progress cannot be written to standard output\n"))
      << r.err;
  // The help and the version are not progress, and say so.
  for (const auto& [option, text] :
       {std::pair{"--version", "The version"}, {"-V", "The version"},
        {"--help", "The help"}, {"-h", "The help"}}) {
    o.args = {MTCONV_BIN, option};
    const program_result asked = run_program(o);
    EXPECT_EQ(asked.status, 1) << option;
    EXPECT_EQ(asked.err, std::string(text) +
                             " cannot be written to standard output\n");
  }
}

// Standard error on /dev/full: the range lines are lost, so the run
// cannot end as a success.
TEST_F(Obstacles, AStandardErrorThatCannotBeWrittenIsAFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  write_file((in_ / "201905051200.TXT").string(), records(0, 60));
  write_file((in_ / "201905051300.TXT").string(), records(3600, 3660));
  program_options o;
  o.args = {MTCONV_BIN, in_dir(), out_dir(), "S01", "0"};
  o.in_child = []() -> const char* {
    const int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0 || ::dup2(fd, 2) < 0) return "/dev/full";
    return nullptr;
  };
  o.timeout = std::chrono::seconds(20);
  const program_result r = run_program(o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1);
  // It stops after the file whose lines were lost.
  EXPECT_EQ(r.out.find("201905051300"), std::string::npos) << r.out;
}

// Killed at any moment, a run leaves each data set either unfinished (its
// header empty, which no reader opens) or whole: every channel file as
// long as its header says. With --sync too.
TEST_F(Obstacles, AKilledRunNeverLeavesADataSetThatLooksFinished) {
  for (int h = 0; h < 12; ++h) {
    char name[32];
    std::snprintf(name, sizeof name, "2019050512%02d.TXT", h);
    write_file((in_ / name).string(), records(h * 60, h * 60 + 600));
  }
  std::mt19937 rng(15);
  int whole = 0, unfinished = 0;
  // Past its trials a run that no kill let finish a data set (a slow,
  // busy machine, a sanitizer's build) is given ever longer.
  for (int trial = 0; trial < 24 || (whole == 0 && trial < 40); ++trial) {
    fs::remove_all(out_);
    fs::create_directories(out_);
    program_options o;
    o.args = conversion(trial % 2 ? std::vector<std::string>{"--sync"} : std::vector<std::string>{},
                        "3");
    const int longer = trial < 24 ? 1 : 1 << std::min(trial - 23, 8);
    o.timeout = std::chrono::milliseconds((1 + rng() % 40) * longer);
    run_program(o);
    for (const auto& e : fs::directory_iterator(out_)) {
      if (e.path().extension() != ".qvt") continue;
      SCOPED_TRACE(e.path().string());
      const std::string base = (e.path().parent_path() / e.path().stem()).string();
      iqvt d;
      if (!d.open(base)) {
        EXPECT_EQ(fs::file_size(e.path()), 0u);
        ++unfinished;
        continue;
      }
      ++whole;
      for (const auto& c : d.chans)
        EXPECT_EQ(fs::file_size(base + "." + std::to_string(c->channel)),
                  static_cast<std::uintmax_t>(c->length) * 4);
    }
  }
  // The kills fell both between data sets and inside them.
  EXPECT_GT(whole, 0);
}

}  // namespace

namespace {

// The data sets of a folder as a reader gets them: each base name's
// header values and channels' samples, or "unfinished" for a header no
// reader opens. Files aside (".partial") and the lock are no data sets.
using read_sets = std::map<std::string, std::string>;

read_sets read_back(const fs::path& dir) {
  read_sets sets;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() != ".qvt") continue;
    const std::string base = (e.path().parent_path() / e.path().stem()).string();
    iqvt d;
    if (!d.open(base)) {
      sets[e.path().stem().string()] = "unfinished";
      continue;
    }
    std::string v = d.date.getstr(3) + " " + std::to_string(d.length) + " " + d.site + " " +
                    d.latitude + " " + d.longitude + " " + d.height + " " + d.comment + "\n";
    for (const auto& c : d.chans) {
      // The comment, with the response file it names as a reader finds
      // it: by its bytes, whatever its name (for a moment a file aside).
      std::string comment = c->comment;
      constexpr std::string_view named = "response: ";
      if (const std::size_t at = comment.find(named); at != std::string::npos) {
        const std::size_t from = at + named.size();
        const std::size_t end = std::min(comment.find('\n', from), comment.size());
        const fs::path file = dir / comment.substr(from, end - from);
        comment.replace(from, end - from, fs::exists(file) ? slurp(file) : "missing");
      }
      v += c->name + " " + c->unit + " " + std::to_string(c->length) + " " + comment + ":";
      std::vector<double> x(static_cast<std::size_t>(c->length));
      if (c->length > 0 && c->read(c->length, x.data(), 0) != 0) v += "unreadable";
      v.append(reinterpret_cast<const char*>(x.data()), x.size() * sizeof(double));
      v += "\n";
    }
    sets[e.path().stem().string()] = v;
  }
  return sets;
}

void copy_folder(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(from))
    fs::copy_file(e.path(), to / e.path().filename());
}

// Runs `args` to a successful end: how long it took is the span within
// which the kills of a test fall.
void timed_run(const std::vector<std::string>& args, std::chrono::microseconds& took) {
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_EQ(run_program(args).status, 0);
  took = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - begun);
}

// The line of a record at 12:00:00 + s on 5 May 2019, days on too.
std::string record_at(int s, double bx = 21453.125) {
  const int t = 12 * 3600 + s;
  char time[64];
  std::snprintf(time, sizeof time, "2019 05 %02d %02d %02d %02d", 5 + t / 86400,
                t / 3600 % 24, t / 60 % 60, t % 60);
  lemi_values v = typical_values;
  v[0] = bx + (s % 64) * 0.125;
  return lemi_record(time, v) + "\n";
}

// Runs the program, sent `sig` after `delay`, its output to /dev/null;
// the signal that ended it, 0 when it ended first.
int run_signalled(const std::vector<std::string>& args, std::chrono::microseconds delay,
                  int sig) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid <= 0) return -1;
  std::this_thread::sleep_for(delay);
  ::kill(pid, sig);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

void run_killed(const std::vector<std::string>& args, std::chrono::microseconds delay) {
  ASSERT_GE(run_signalled(args, delay, SIGKILL), 0);
}

}  // namespace

// Killed at any moment while it converts over the data sets of an
// earlier conversion, a run leaves each of them as a reader gets it
// either the old one or the new one, whole; a data set of a name the
// earlier run did not give is new, unfinished or not there. Runs,
// keep-going with the quality channels on one thread, the repair, and
// a large file out of order (two passes), with --sync and a report too.
TEST_F(Obstacles, AKilledReconversionLeavesEachDataSetTheOldOrTheNew) {
  for (const auto& e : fs::directory_iterator(in_)) fs::remove(e.path());
  for (int h = 0; h < 8; ++h) {
    std::string text;
    for (int s = h * 3600; s < (h + 1) * 3600; ++s)
      text += record_at(s == h * 3600 + 1800 ? s - 3 : s);  // a step back
    char name[32];
    std::snprintf(name, sizeof name, "2019050%d%02d00.TXT", 5, 12 + h);
    write_file((in_ / name).string(), text);
  }
  // Eight hours on, larger than a file that streams, a record on a
  // second taken before in it.
  std::string large;
  for (int s = 8 * 3600; s < 8 * 3600 + 30000; ++s)
    large += s == 8 * 3600 + 20000 ? record_at(s - 2, 1.0) : record_at(s);
  write_file((in_ / "201905052000.TXT").string(), large);

  const fs::path old_dir = dir_.path() / "old", report = dir_.path() / "report.json";
  fs::create_directories(old_dir);
  ASSERT_EQ(run_program({MTCONV_BIN, in_dir(), old_dir.string() + "/", "S01", "3"}).status, 0);
  const read_sets old_sets = read_back(old_dir);
  ASSERT_EQ(old_sets.size(), 9u);

  const std::vector<std::vector<std::string>> options = {
      {"-r"},
      {"-k", "--qc", "--threads", "1"},
      {"--repair"},
      {"-r", "--repair", "--sync", "--report", report.string()},
  };
  std::mt19937 rng(34);
  int kills = 0, changed = 0;
  for (const std::vector<std::string>& o : options) {
    const std::vector<std::string> args = conversion(o, "3");
    copy_folder(old_dir, out_);
    std::chrono::microseconds took;
    ASSERT_NO_FATAL_FAILURE(timed_run(args, took));
    const read_sets new_sets = read_back(out_);
    for (int trial = 0; trial < 30; ++trial) {
      copy_folder(old_dir, out_);
      run_killed(args, std::chrono::microseconds(rng() % (took.count() + 1)));
      ++kills;
      for (const auto& [name, got] : read_back(out_)) {
        SCOPED_TRACE(o[0] + " " + (o.size() > 1 ? o[1] : "") + ", trial " +
                     std::to_string(trial) + ", " + name);
        const auto was = old_sets.find(name), will = new_sets.find(name);
        const bool as_old = was != old_sets.end() && got == was->second;
        const bool as_new = will != new_sets.end() && got == will->second;
        if (was == old_sets.end())
          EXPECT_TRUE(as_new || got == "unfinished");
        else
          EXPECT_TRUE(as_old || as_new) << got.substr(0, got.find('\n'));
        if (was != old_sets.end() && !as_old) ++changed;
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GE(kills, 100);
  // The kills fell while data sets were being replaced.
  EXPECT_GT(changed, 0);
}

// The same for data sets with response copies, their response file
// changed since: killed at any moment, each data set reads with its old
// copies or with its new ones, never with some of either. The channel
// files stay and only the copies change, or (the quality channels added)
// both change.
TEST_F(Obstacles, AKilledReconversionLeavesEachResponseTheOldOrTheNew) {
  for (const auto& e : fs::directory_iterator(in_)) fs::remove(e.path());
  for (int h = 0; h < 6; ++h) {
    std::string text;
    for (int s = h * 3600; s < h * 3600 + 600; ++s) text += record_at(s);
    char name[32];
    std::snprintf(name, sizeof name, "2019050%d%02d00.TXT", 5, 12 + h);
    write_file((in_ / name).string(), text);
  }
  const fs::path sheet = dir_.path() / "sheet.csv", table = dir_.path() / "cal.txt";
  write_file(sheet, "station,Bx_response,By_response,Ex_response\nS01,cal.txt,cal.txt,cal.txt\n");
  write_file(table, "0.1 1 0\n1 1 0\n");
  const fs::path old_dir = dir_.path() / "old";
  fs::create_directories(old_dir);
  ASSERT_EQ(run_program({MTCONV_BIN, "--sheet", sheet.string(), in_dir(),
                         old_dir.string() + "/", "S01", "1"})
                .status,
            0);
  const read_sets old_sets = read_back(old_dir);
  write_file(table, "0.1 2 0\n1 2 0\n");

  std::mt19937 rng(32);
  int changed = 0;
  for (const std::vector<std::string>& o :
       {std::vector<std::string>{"--sync"}, std::vector<std::string>{"--qc"}}) {
    std::vector<std::string> with_sheet = {"--sheet", sheet.string()};
    with_sheet.insert(with_sheet.end(), o.begin(), o.end());
    const std::vector<std::string> args = conversion(with_sheet, "1");
    copy_folder(old_dir, out_);
    std::chrono::microseconds took;
    ASSERT_NO_FATAL_FAILURE(timed_run(args, took));
    const read_sets new_sets = read_back(out_);
    ASSERT_EQ(new_sets.size(), old_sets.size());
    for (int trial = 0; trial < 25; ++trial) {
      copy_folder(old_dir, out_);
      run_killed(args, std::chrono::microseconds(rng() % (took.count() + 1)));
      for (const auto& [name, got] : read_back(out_)) {
        SCOPED_TRACE(o[0] + ", trial " + std::to_string(trial) + ", " + name);
        const bool as_old = got == old_sets.at(name), as_new = got == new_sets.at(name);
        EXPECT_TRUE(as_old || as_new) << got.substr(0, got.find('\n'));
        if (!as_old) ++changed;
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(changed, 0);
}

// Ctrl-C or SIGTERM while a large file streams over a data set that is
// there, thirteen channels of it (--qc): the run ends by the signal and
// leaves no file aside behind, however many channels, nor its folder of
// pieces (-r).
TEST_F(Obstacles, AnInterruptedStreamLeavesNoFileAside) {
  for (const auto& e : fs::directory_iterator(in_)) fs::remove(e.path());
  std::string large;
  for (int s = 0; s < 36000; ++s) large += record_at(s);  // past 4 MiB: it streams
  ASSERT_GT(large.size(), std::size_t{4} << 20);
  write_file((in_ / "201905051200.TXT").string(), large);
  const std::vector<std::string> plain = {MTCONV_BIN, "--qc", in_dir(), out_dir(), "S01", "3"};
  ASSERT_EQ(run_program(plain).status, 0);
  std::chrono::microseconds took;
  ASSERT_NO_FATAL_FAILURE(
      timed_run({MTCONV_BIN, "--qc", "--repair", in_dir(), out_dir(), "S01", "3"}, took));
  std::mt19937 rng(5);
  int interrupted = 0;
  for (int trial = 0; trial < 24; ++trial) {
    const int sig = trial % 2 ? SIGTERM : SIGINT;
    std::vector<std::string> args = {MTCONV_BIN, "--qc", trial % 3 ? "--repair" : "-r"};
    args.insert(args.end(), plain.begin() + 2, plain.end());
    const int got = run_signalled(args, std::chrono::microseconds(rng() % (took.count() + 1)), sig);
    ASSERT_GE(got, 0);
    if (got == 0) continue;
    ++interrupted;
    EXPECT_EQ(got, sig);
    for (const auto& e : fs::directory_iterator(out_)) {
      const std::string name = e.path().filename().string();
      EXPECT_FALSE(name.ends_with(".partial")) << trial << ": " << name;
      EXPECT_FALSE(name.starts_with(".mtconv.") && e.is_directory()) << trial << ": " << name;
    }
  }
  EXPECT_GT(interrupted, 0);
}
