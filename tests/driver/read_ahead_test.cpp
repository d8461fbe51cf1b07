// Reading the listed files ahead of the conversion: the files come in
// order with the samples read_samples gives, on the caller's thread or on
// readers' threads any number of files ahead, and nothing behind the first
// file that cannot be read is handed out unless told to go on past it.
#include "driver/engine/read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "driver/formats/lemi424/lemi424.h"
#include "tests/support/line_route.h"
#include "tests/support/lemi_record.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_dir.h"

namespace {

// The files in the LEMI-424 format, each read into `channels`.
std::vector<input_file> lemi_files(const std::vector<std::string>& paths,
                                   const channel_list& channels) {
  std::vector<input_file> files;
  for (const std::string& p : paths)
    files.push_back({p, &lemi424::descriptor, channels});
  return files;
}

std::string record(int second) {
  return lemi_record(lemi_time(10 + second),
                     {1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5}) +
         "\n";
}

TEST(ReadAhead, HandsOutTheFilesInOrderAndStopsAtOneThatCannotBeRead) {
  temp_dir dir;
  std::vector<std::string> paths;
  for (int f = 0; f < 4; ++f) {
    paths.push_back(dir / ("20190505120" + std::to_string(f) + ".TXT"));
    std::string text;
    for (int r = 0; r <= f; ++r) text += record(r);
    write_file(paths.back(), text);
  }
  paths.insert(paths.begin() + 3, dir / "missing.TXT");
  // None ahead (the caller's thread), one, several, more than the files.
  for (const unsigned ahead : {0u, 1u, 2u, 3u, 8u}) {
    SCOPED_TRACE("ahead " + std::to_string(ahead));
    read_ahead files(lemi_files(paths, lemi424::first_channels(5)), false, ahead);
    for (std::size_t f = 0; f < 3; ++f) {
      file_samples got, want(5);
      ASSERT_EQ(files.next(got), read_status::ok);
      ASSERT_EQ(read_samples(paths[f], want), read_status::ok);
      EXPECT_EQ(got.size(), f + 1);
      EXPECT_EQ(got.channels(), 5);
      EXPECT_EQ(got.time(f), want.time(f));
      EXPECT_EQ(got.stored(5)[0], want.stored(5)[0]);
    }
    file_samples s;
    EXPECT_NE(files.next(s), read_status::ok);  // missing.TXT
    EXPECT_NE(files.next(s), read_status::ok);  // and nothing behind it
  }
}

// Going on past failures, files read side by side still come in listing
// order, the failures in their places, however many are read ahead and
// however few bytes they may hold: with a budget smaller than any file,
// each is still read when the conversion waits for it.
TEST(ReadAhead, GoesOnPastFailuresInListingOrder) {
  temp_dir dir;
  std::vector<std::string> paths;
  std::vector<bool> good;
  for (int f = 0; f < 12; ++f) {
    good.push_back(f % 4 != 2);
    paths.push_back(dir / ("2019050512" + std::to_string(10 + f) + ".TXT"));
    std::string text;
    for (int r = 0; r <= f; ++r) text += record(r);
    if (good.back()) write_file(paths.back(), text);
  }
  const auto channels = lemi424::channels_of(3, false);
  for (const std::size_t budget : {std::size_t{1}, std::size_t{100},
                                   read_ahead::default_budget})
  for (const unsigned ahead : {0u, 1u, 4u, 16u}) {
    SCOPED_TRACE("ahead " + std::to_string(ahead) + ", budget " +
                 std::to_string(budget));
    read_ahead files(lemi_files(paths, channels), true, ahead, budget);
    for (std::size_t f = 0; f < paths.size(); ++f) {
      file_samples s;
      const read_status st = files.next(s);
      ASSERT_EQ(st == read_status::ok, good[f]) << paths[f];
      if (good[f]) {
        EXPECT_EQ(s.size(), f + 1);
      }
    }
    file_samples s;
    EXPECT_EQ(files.next(s), read_status::open_failed);  // past the last
  }
}

// A file whose reader does its work instead of reading it (streams it
// into its data set) is handed out in its place, done and empty; and
// holding nothing, it keeps no reader waiting for the caller to take it:
// all the files it does are done before the caller asks for the first,
// with only two ahead. One it declines is read as usual.
TEST(ReadAhead, FilesDoneInsteadOfReadHoldNoReaderBack) {
  temp_dir dir;
  std::vector<std::string> paths;
  for (int f = 0; f < 12; ++f) {
    paths.push_back(dir / ("2019050512" + std::to_string(10 + f) + ".TXT"));
    write_file(paths.back(), record(f));
  }
  std::mutex m;
  std::condition_variable all_done;
  std::set<std::size_t> done;
  const auto instead = [&](std::size_t i) {
    if (i == 1) return false;
    const std::lock_guard<std::mutex> g(m);
    done.insert(i);
    all_done.notify_all();
    return true;
  };
  read_ahead files(lemi_files(paths, lemi424::first_channels(5)), false, 2,
                   read_ahead::default_budget, nullptr, {}, instead);
  {
    std::unique_lock<std::mutex> lock(m);
    EXPECT_TRUE(all_done.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return done.size() == 11; }));
  }
  for (std::size_t f = 0; f < paths.size(); ++f) {
    file_samples s;
    ASSERT_EQ(files.next(s), read_status::ok);
    EXPECT_EQ(s.size(), f == 1 ? 1u : 0u) << f;
  }
}

TEST(ReadAhead, CanBeLeftWithFilesNotTaken) {
  temp_dir dir;
  write_file(dir / "a.TXT", record(0));
  for (const unsigned ahead : {1u, 2u, 4u}) {
    read_ahead files(lemi_files({dir / "a.TXT", dir / "a.TXT", dir / "a.TXT",
                                 dir / "a.TXT", dir / "a.TXT"},
                                lemi424::first_channels(9)),
                     false, ahead);
    file_samples s;
    EXPECT_EQ(files.next(s), read_status::ok);
    // Destroyed with readers waiting to hand out the next files.
  }
}


// Threads busy at once in the test below, and the most seen.
std::atomic<int> busy{0}, most_busy{0};

void busy_for(int threads) {
  const int now = busy += threads;
  int seen = most_busy.load();
  while (now > seen && !most_busy.compare_exchange_weak(seen, now)) {
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  busy -= threads;
}

// Reads as the LEMI-424 reader does, busy meanwhile with its parts: as
// many as the turns it is given, as scan_file takes them.
std::atomic<unsigned> first_parts{0};
read_status busy_read(const std::string& path, const channel_list& channels,
                      file_samples& samples, const read_request& request) {
  const thread_budget::lease more(request.threads, 7);
  unsigned none = 0;
  first_parts.compare_exchange_strong(none, 1 + more.count());
  busy_for(1 + static_cast<int>(more.count()));
  return lemi424::descriptor.read(path, channels, samples, request);
}

TEST(ReadAhead, ReadersPartsAndTheCallerShareTheThreadBudget) {
  temp_dir dir;
  write_file(dir / "a.TXT", record(0));
  logger_format busy_format = lemi424::descriptor;
  busy_format.read = busy_read;
  for (const unsigned n : {1u, 2u, 3u, 5u}) {
    SCOPED_TRACE(n);
    busy = 0;
    most_busy = 0;
    first_parts = 0;
    thread_budget threads(n);
    std::vector<input_file> files;
    for (int f = 0; f < 12; ++f)
      files.push_back({dir / "a.TXT", &busy_format, lemi424::first_channels(9)});
    read_ahead ahead(std::move(files), false, n > 1 ? 4 : 0,
                     read_ahead::default_budget, &threads);
    for (int f = 0; f < 12; ++f) {
      file_samples s;
      ASSERT_EQ(ahead.next(s), read_status::ok);
      busy_for(1);  // the caller writes its data set
    }
    EXPECT_LE(most_busy.load(), static_cast<int>(n));
    // The caller waits for the first file: all its turns are the parts'.
    EXPECT_EQ(first_parts.load(), n);
  }
}


// The parts of a file run on the budget's kept threads and the caller's:
// every part once, the first on the caller's thread, and from file to
// file, and for
// readers asking at once, no more threads than the turns ever taken.
TEST(ReadAhead, PartsRunOnThreadsTheBudgetKeeps) {
  thread_budget threads(4);
  std::mutex m;
  std::set<std::thread::id> seen;
  const auto files = [&](unsigned most) {
    for (int file = 0; file < 20; ++file) {
      const thread_budget::lease more(&threads, most);
      const unsigned parts = 1 + more.count();
      std::vector<int> ran(parts, 0);
      std::atomic<bool> kept_began{false};
      const std::thread::id caller = std::this_thread::get_id();
      threads.run_beside(parts, [&](unsigned k) {
        ++ran[k];
        if (k == 0) {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          // Once its own part is done the caller runs those no kept
          // thread has begun: held here, it leaves one to a kept thread.
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (parts > 1 && !kept_began && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
          return;
        }
        if (std::this_thread::get_id() == caller) return;
        kept_began = true;
        const std::lock_guard<std::mutex> g(m);
        seen.insert(std::this_thread::get_id());
      });
      EXPECT_EQ(ran, std::vector<int>(parts, 1));
    }
  };
  // A kept thread may take two parts of a file one after the other, so
  // fewer may be seen; a thread started for each file would be more.
  files(3);
  EXPECT_GE(seen.size(), 1u);
  EXPECT_LE(seen.size(), 3u);
  // Two readers, each with a turn of its own, share what is left.
  threads.take();
  std::thread other([&] {
    threads.take();
    files(1);
    threads.give(1);
  });
  files(1);
  other.join();
  threads.give(1);
  EXPECT_LE(seen.size(), 3u);
}

}  // namespace
