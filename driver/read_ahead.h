// read_ahead: the listed files' samples, read one file ahead of the one
// being converted.
//
//   read_ahead files({"/data/a.TXT", "/data/b.TXT"}, 9);
//   lemi_samples s;
//   while (files.next(s) == read_status::ok) ...;   // b is read meanwhile
//
// A survey directory holds hundreds of files, and the data set of each is
// mostly the file system's work (ten files made and written), its samples
// mostly the processor's: on a thread of its own the reader parses the
// next file while the data set of this one is written. It stays one file
// ahead, so at most two files' samples are held at once, and it stops at
// the first file it cannot read unless told to go on past it. Without a
// second processor it reads each file when it is asked for.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver/files.h"
#include "driver/lemi424.h"
#include "driver/processors.h"
#include "driver/samples.h"

class read_ahead {
 public:
  // Reads `paths` in order, each into samples of `channels`; `past_failures`
  // goes on with the next file after one that cannot be read; `threaded`
  // false reads on the caller's thread.
  read_ahead(std::vector<std::string> paths, lemi424::channel_list channels,
             bool past_failures = false,
             bool threaded = usable_processors() > 1);
  // The first `channels` rows of the channel table, stopping at a failure.
  read_ahead(std::vector<std::string> paths, int channels,
             bool threaded = usable_processors() > 1);
  ~read_ahead();
  read_ahead(const read_ahead&) = delete;
  read_ahead& operator=(const read_ahead&) = delete;

  // The samples of the next file and how its reading went, as
  // read_samples gives them. Past the last file, or past one that could
  // not be read when not going on past failures, nothing is opened:
  // open_failed.
  read_status next(lemi_samples& samples);

 private:
  struct file {
    read_status status;
    lemi_samples samples;
  };
  file read(std::size_t i) const;
  void work();

  const std::vector<std::string> paths_;
  const lemi424::channel_list channels_;
  const bool past_failures_;
  std::size_t taken_ = 0;  // files handed out
  bool failed_ = false;    // one could not be read: no more are

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<file> ready_;  // read, not yet handed out
  bool stop_ = false;
  std::thread thread_;  // last: started when the rest is ready
};
