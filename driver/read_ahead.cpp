#include "driver/read_ahead.h"

#include <utility>

#include "driver/lemi424.h"

read_ahead::read_ahead(std::vector<std::string> paths,
                       lemi424::channel_list channels, bool past_failures,
                       bool threaded)
    : paths_(std::move(paths)),
      channels_(channels),
      past_failures_(past_failures) {
  if (threaded && !paths_.empty())
    thread_ = std::thread(&read_ahead::work, this);
}

read_ahead::read_ahead(std::vector<std::string> paths, int channels,
                       bool threaded)
    : read_ahead(std::move(paths), lemi424::channel_list::first(channels),
                 false, threaded) {}

read_ahead::~read_ahead() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

read_ahead::file read_ahead::read(std::size_t i) const {
  file f{read_status::ok, lemi_samples(channels_.size)};
  f.status = read_samples(paths_[i], f.samples, channels_);
  return f;
}

void read_ahead::work() {
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    {
      // The next file is read once the one before is handed out.
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stop_ || !ready_; });
      if (stop_) return;
    }
    file f = read(i);
    const bool ok = f.status == read_status::ok;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ready_.emplace(std::move(f));
    }
    changed_.notify_all();
    if (!ok && !past_failures_) return;  // the run stops at this file
  }
}

read_status read_ahead::next(lemi_samples& samples) {
  if (failed_ || taken_ >= paths_.size()) return read_status::open_failed;
  if (!thread_.joinable()) {
    file f = read(taken_++);
    samples = std::move(f.samples);
    failed_ = f.status != read_status::ok && !past_failures_;
    return f.status;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return ready_.has_value(); });
  file f = std::move(*ready_);
  ready_.reset();
  ++taken_;
  lock.unlock();
  changed_.notify_all();
  samples = std::move(f.samples);
  // The reader has stopped there unless it goes on past failures.
  failed_ = f.status != read_status::ok && !past_failures_;
  return f.status;
}
