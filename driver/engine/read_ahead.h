// read_ahead: the listed files' samples, read ahead of the one being
// converted.
//
//   read_ahead files({{"/data/a.TXT", &lemi424::descriptor, channels},
//                     {"/data/b.TXT", &lemi424::descriptor, channels}});
//   file_samples s;
//   while (files.next(s) == read_status::ok) ...;   // b is read meanwhile
//
// A survey directory holds hundreds of files, and the data set of each is
// mostly the file system's work (ten files made and written), its samples
// mostly the processor's: on threads of their own, readers parse the next
// files side by side while the data set of this one is written, one
// reader a usable processor. They stay at most that many files ahead
// (files whose reader did all their work, holding no samples, aside), and
// begin a file only while the samples held and being read stay within a
// budget of bytes (each file being read counted at the size of the last
// one read; the first is read alone), so the samples held at once are
// those of the budget and the one handed out, however many files the
// directory holds and however many processors read them (a file larger
// than the budget is read when nothing else is held); and the files are
// handed out in listing order, whichever is read first. Nothing behind
// the first file that cannot be read is handed out (nor, once it is
// known, read) unless told to go on past it. Without a second processor,
// or with a single file too small to be read in parts, each file is read
// when it is asked for.
//
// Given the conversion's thread_budget, readers, their files' parts and
// the caller draw on its turns: the first file gets them all.
//
// A reader that runs out of memory does not end the process on its own
// thread: the failure is handed out in the file's place, and next()
// raises it on the caller's.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/engine/format.h"
#include "driver/platform/platform.h"
#include "driver/engine/samples.h"
#include "driver/engine/thread_budget.h"

// A file to read: where, in which format, which of its channels, and
// whether its records are repaired (driver/engine/repair.h) once read.
struct input_file {
  std::string path;
  const logger_format* format;
  channel_list channels;
  bool repair = false;
  unsigned parts = 0;       // as read_request::parts
  unsigned most_parts = 0;  // as read_request::most_parts
  // Files of this size or more (0: none) are not read but left to the
  // caller, which streams them (driver/output/streamed_set.h).
  std::uint64_t left_from = 0;
};

// Reads the file `in` into `samples` and repairs it when asked (its
// parts drawn from `threads` when given), as read_ahead hands it out.
read_status read_input(const input_file& in, file_samples& samples,
                       thread_budget* threads = nullptr);

class read_ahead {
 public:
  // Files read ahead when nothing else is asked for: one a usable
  // processor, none (each read on the caller's thread) with only one.
  static unsigned default_ahead() {
    const unsigned n = usable_processors();
    return n > 1 ? n : 0;
  }

  // Reads `files` in order; `past_failures` goes on with the next file
  // after one that cannot be read; `ahead` files are read on as many
  // threads ahead of the one handed out (0, or a single small file: each
  // on the caller's thread when it is asked for).
  // The bytes of samples that readers hold ahead at most (beside one
  // file larger than that, read when nothing else is held).
  static constexpr std::size_t default_budget = std::size_t{12} << 20;

  // `threads`, when given, is the caller's (it holds a turn of it): a
  // reader reads on a turn of its own, the parts of its file on the turns
  // free then, and the caller gives its turn back while it waits.
  // `done(i, samples)`, when given, is called on a reader's thread for
  // each file i it has read well (not one left to the caller), before the
  // file is handed out; it may take the samples, leaving them empty. Files
  // read on the caller's thread go without it. It returns whether it did
  // all the work the file needs of a thread: then the caller, handed only
  // what to tell of it, takes no turn back for it.
  using after_read = std::function<bool(std::size_t, file_samples&)>;
  // `instead(i)`, when given, is called first, on the thread that would
  // read file i (not one left to the caller): true when it did all the
  // work the file needs itself (it streamed it into its data set), so
  // that the file is not read but handed out done with no samples, and
  // counted in the budget at what a stream holds (streamed_bytes).
  using read_instead = std::function<bool(std::size_t)>;
  explicit read_ahead(std::vector<input_file> files, bool past_failures = false,
                      unsigned ahead = default_ahead(),
                      std::size_t budget = default_budget,
                      thread_budget* threads = nullptr, after_read done = {},
                      read_instead instead = {});
  ~read_ahead();
  read_ahead(const read_ahead&) = delete;
  read_ahead& operator=(const read_ahead&) = delete;

  // The samples of the next file and how its reading went, as its
  // format's reader gives them. Past the last file, or past one that
  // could not be read when not going on past failures, nothing is opened:
  // open_failed.
  read_status next(file_samples& samples);
  // The same, `left` telling whether the file was left to the caller
  // (input_file::left_from): then it is not read and the samples are
  // empty.
  read_status next(file_samples& samples, bool& left);

 private:
  struct file {
    read_status status;
    file_samples samples;
    std::exception_ptr error;  // the read ran out of memory
    bool left = false;         // left to the caller
    bool done = false;         // its work done on the reader's thread
    bool instead = false;      // by instead_, unread
  };
  static bool holds_nothing(const file& f) { return f.done && f.samples.empty(); }
  file read(std::size_t i) const;
  void work();
  // Whether a reader may begin the next file within the budget.
  bool fits() const;
  // The same, and within the files ahead.
  bool room_for_next() const;

  const std::vector<input_file> files_;
  const bool past_failures_;
  const std::size_t ahead_;
  const std::size_t budget_;
  thread_budget* const threads_budget_;
  const after_read done_;
  const read_instead instead_;
  bool caller_turn_ = true;  // the caller holds a turn of threads_budget_
  std::size_t taken_ = 0;  // files handed out
  bool failed_ = false;    // one could not be read: no more are

  std::mutex mutex_;
  // Readers wait for room ahead, the caller for the file it asks for:
  // each is woken only by what it waits for, one thread at a time, so a
  // file costs no more than a hand-off either way.
  std::condition_variable room_, handed_;
  std::map<std::size_t, file> ready_;  // read, not yet handed out
  std::size_t claimed_ = 0;            // files a reader has begun
  std::size_t reading_ = 0;            // begun, not yet read
  std::size_t held_ = 0;               // bytes of the files in ready_
  std::size_t done_ready_ = 0;         // files in ready_ that hold nothing
  std::size_t last_bytes_ = 0;         // of the last file read
  bool sized_ = false;                 // a file has been read
  std::size_t end_;                    // no reader begins a file from here
  bool stop_ = false;
  std::vector<std::thread> threads_;  // last: started when the rest is ready
};
