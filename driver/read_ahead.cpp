#include "driver/read_ahead.h"

#include <algorithm>
#include <utility>

#include "driver/repair.h"

read_ahead::read_ahead(std::vector<input_file> files, bool past_failures,
                       unsigned ahead)
    : files_(std::move(files)),
      past_failures_(past_failures),
      ahead_(std::min<std::size_t>(ahead, files_.size())),
      end_(files_.size()) {
  for (std::size_t k = 0; k < ahead_; ++k)
    threads_.emplace_back(&read_ahead::work, this);
}

read_ahead::~read_ahead() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
}

read_ahead::file read_ahead::read(std::size_t i) const {
  const input_file& in = files_[i];
  file f{read_status::ok, file_samples(in.channels.size), nullptr};
  read_request request;
  request.repair = in.repair;
  request.parts = in.parts;
  f.status = in.format->read(in.path, in.channels, f.samples, request);
  if (f.status != read_status::ok || !in.repair) return f;
  const repair_result r = repair_samples(f.samples);
  if (r.first_kept != 0) {
    // The first records were strays: the site is the first kept one's,
    // which one more pass over the file gives (in one piece, so that the
    // records are counted from the file's start).
    file_samples again(in.channels.size);
    request.parts = 1;
    request.site_record = r.first_kept;
    if (in.format->read(in.path, in.channels, again, request) == read_status::ok)
      f.samples.site = again.site;
  }
  return f;
}

void read_ahead::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // A file is begun while fewer than `ahead_` files are begun and not
    // yet handed out: that bounds the samples held.
    changed_.wait(lock, [this] {
      return stop_ || claimed_ >= end_ || claimed_ < taken_ + ahead_;
    });
    if (stop_ || claimed_ >= end_) return;
    const std::size_t i = claimed_++;
    lock.unlock();
    file f{read_status::read_failed, file_samples(files_[i].channels.size),
           nullptr};
    try {
      f = read(i);
    } catch (...) {
      f.error = std::current_exception();
    }
    lock.lock();
    // The run stops at a file that cannot be read: nothing behind it is
    // begun any more (what was begun is read, but never handed out).
    if ((f.status != read_status::ok && !past_failures_) || f.error)
      end_ = std::min(end_, i + 1);
    ready_.emplace(i, std::move(f));
    changed_.notify_all();
  }
}

read_status read_ahead::next(file_samples& samples) {
  if (failed_ || taken_ >= files_.size()) return read_status::open_failed;
  file f;
  if (threads_.empty()) {
    f = read(taken_++);
  } else {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return ready_.count(taken_) != 0; });
    const auto it = ready_.find(taken_);
    f = std::move(it->second);
    ready_.erase(it);
    ++taken_;
    lock.unlock();
    changed_.notify_all();
  }
  if (f.error) {
    failed_ = true;
    std::rethrow_exception(f.error);
  }
  samples = std::move(f.samples);
  // Nothing behind it is handed out unless the run goes on past failures.
  failed_ = f.status != read_status::ok && !past_failures_;
  return f.status;
}
