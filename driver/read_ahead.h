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
// reader a usable processor. They stay at most that many files ahead, so
// the samples held at once are those of that many files and the one
// handed out, however many files the directory holds; and the files are
// handed out in listing order, whichever is read first. Nothing behind
// the first file that cannot be read is handed out (nor, once it is
// known, read) unless told to go on past it. Without a second processor
// each file is read when it is asked for.
//
// A reader that runs out of memory does not end the process on its own
// thread: the failure is handed out in the file's place, and next()
// raises it on the caller's.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/format.h"
#include "driver/platform.h"
#include "driver/samples.h"

// A file to read: where, in which format, which of its channels, and
// whether its records are repaired (driver/repair.h) once read.
struct input_file {
  std::string path;
  const logger_format* format;
  channel_list channels;
  bool repair = false;
  unsigned parts = 0;  // as read_request::parts
};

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
  // threads ahead of the one handed out (0: each on the caller's thread
  // when it is asked for).
  explicit read_ahead(std::vector<input_file> files, bool past_failures = false,
                      unsigned ahead = default_ahead());
  ~read_ahead();
  read_ahead(const read_ahead&) = delete;
  read_ahead& operator=(const read_ahead&) = delete;

  // The samples of the next file and how its reading went, as its
  // format's reader gives them. Past the last file, or past one that
  // could not be read when not going on past failures, nothing is opened:
  // open_failed.
  read_status next(file_samples& samples);

 private:
  struct file {
    read_status status;
    file_samples samples;
    std::exception_ptr error;  // the read ran out of memory
  };
  file read(std::size_t i) const;
  void work();

  const std::vector<input_file> files_;
  const bool past_failures_;
  const std::size_t ahead_;
  std::size_t taken_ = 0;  // files handed out
  bool failed_ = false;    // one could not be read: no more are

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::size_t, file> ready_;  // read, not yet handed out
  std::size_t claimed_ = 0;            // files a reader has begun
  std::size_t end_;                    // no reader begins a file from here
  bool stop_ = false;
  std::vector<std::thread> threads_;  // last: started when the rest is ready
};
