#include "driver/engine/read_ahead.h"

#include <algorithm>
#include <utility>

#include "driver/engine/repair.h"
#include "driver/engine/scan_file.h"

namespace {

// A single file read in one piece has nothing to be read beside it: a
// reader would only add a thread's start and a hand-off to the caller's
// wait. One large enough to be read in parts keeps its reader: started
// from a process of one thread, the parts' threads spread over the
// processors later on a busy machine (a day's file took a third longer
// on two).
bool alone_and_small(const std::vector<input_file>& files) {
  if (files.size() != 1) return false;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
  return file_stamp(files[0].path, size, mtime) && size < scanner::split_min;
}

// The samples a file streamed in one piece holds at most: a slice's room
// in each of its columns and its times.
std::size_t streamed_bytes(int channels) {
  return scanner::hand_off::slice_room *
         (static_cast<std::size_t>(channels) * sizeof(std::uint32_t) + sizeof(std::int64_t));
}

}  // namespace

read_ahead::read_ahead(std::vector<input_file> files, bool past_failures,
                       unsigned ahead, std::size_t budget,
                       thread_budget* threads, after_read done,
                       read_instead instead)
    : files_(std::move(files)),
      past_failures_(past_failures),
      ahead_(alone_and_small(files_) ? 0
                                     : std::min<std::size_t>(ahead, files_.size())),
      budget_(budget),
      threads_budget_(threads),
      done_(std::move(done)),
      instead_(std::move(instead)),
      end_(files_.size()) {
  // The caller has nothing to do before the first file is read: its turn
  // goes to that file's parts.
  if (ahead_ > 0 && threads_budget_ != nullptr) {
    threads_budget_->give(1);
    caller_turn_ = false;
  }
  for (std::size_t k = 0; k < ahead_; ++k)
    threads_.emplace_back(&read_ahead::work, this);
}

read_ahead::~read_ahead() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  room_.notify_all();
  for (std::thread& t : threads_) t.join();
}

read_status read_input(const input_file& in, file_samples& samples,
                       thread_budget* threads) {
  read_request request;
  request.repair = in.repair;
  request.parts = in.parts;
  request.most_parts = in.most_parts;
  request.threads = threads;
  const read_status status = in.format->read(in.path, in.channels, samples, request);
  if (status != read_status::ok || !in.repair) return status;
  const repair_result r = repair_samples(samples);
  if (r.first_kept != 0) {
    // The first records were strays: the site is the first kept one's,
    // which one more pass over the file gives (in one piece, so that the
    // records are counted from the file's start).
    file_samples again(in.channels.size);
    request.parts = 1;
    request.site_record = r.first_kept;
    if (in.format->read(in.path, in.channels, again, request) == read_status::ok)
      samples.site = again.site;
  }
  return status;
}

read_ahead::file read_ahead::read(std::size_t i) const {
  const input_file& in = files_[i];
  file f{read_status::ok, file_samples(in.channels.size), nullptr};
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
  if (in.left_from != 0 && file_stamp(in.path, size, mtime) &&
      size >= in.left_from) {
    f.left = true;
    return f;
  }
  if (instead_ && instead_(i)) {
    f.done = f.instead = true;
    return f;
  }
  f.status = read_input(in, f.samples, threads_budget_);
  return f;
}

bool read_ahead::room_for_next() const {
  return claimed_ < taken_ + ahead_ + done_ready_ && fits();
}

bool read_ahead::fits() const {
  // The file the caller waits for is begun whatever its size: everything
  // before it is handed out, so nothing is held and nothing being read.
  if (held_ == 0 && reading_ == 0) return true;
  if (!sized_) return false;
  return held_ + (reading_ + 1) * last_bytes_ <= budget_;
}

void read_ahead::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // A file is begun while fewer than `ahead_` files are begun and not
    // yet handed out, but for those done that hold nothing: that bounds
    // the samples held, and a reader that did all of its file's work
    // need not wait for the caller to take it, only to tell it.
    room_.wait(lock, [this] { return stop_ || claimed_ >= end_ || room_for_next(); });
    if (stop_ || claimed_ >= end_) return;
    const std::size_t i = claimed_++;
    ++reading_;
    // Room for one more is another reader's: readers start one another
    // until the files ahead or the budget are taken up.
    const bool more = claimed_ < end_ && room_for_next();
    lock.unlock();
    if (more) room_.notify_one();
    file f{read_status::read_failed, file_samples(files_[i].channels.size),
           nullptr};
    if (threads_budget_ != nullptr) threads_budget_->take();
    // The next files are sized by what this one read, whatever done_
    // leaves of it.
    std::size_t read_bytes = 0;
    try {
      f = read(i);
      read_bytes = f.instead ? streamed_bytes(files_[i].channels.size) : f.samples.bytes();
      if (done_ && f.status == read_status::ok && !f.left && !f.instead)
        f.done = done_(i, f.samples);
    } catch (...) {
      f.error = std::current_exception();
    }
    if (threads_budget_ != nullptr) threads_budget_->give(1);
    lock.lock();
    // The run stops at a file that cannot be read: nothing behind it is
    // begun any more (what was begun is read, but never handed out).
    if (((f.status != read_status::ok && !past_failures_) || f.error) &&
        i + 1 < end_) {
      end_ = i + 1;
      room_.notify_all();  // readers waiting for room stop
    }
    --reading_;
    last_bytes_ = read_bytes;
    sized_ = true;
    held_ += f.samples.bytes();
    if (holds_nothing(f)) ++done_ready_;
    ready_.emplace(i, std::move(f));
    if (i == taken_) handed_.notify_one();
    // The room this reader finds, another may find too.
    if (claimed_ + 1 < end_ && claimed_ + 1 < taken_ + ahead_ + done_ready_ && fits())
      room_.notify_one();
  }
}

read_status read_ahead::next(file_samples& samples) {
  bool left = false;
  return next(samples, left);
}

read_status read_ahead::next(file_samples& samples, bool& left) {
  left = false;
  if (failed_ || taken_ >= files_.size()) return read_status::open_failed;
  file f;
  if (threads_.empty()) {
    f = read(taken_++);
  } else {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto there = [this] { return ready_.count(taken_) != 0; };
    if (!there() && threads_budget_ != nullptr && caller_turn_) {
      // While the caller waits, its turn is a reader's.
      lock.unlock();
      threads_budget_->give(1);
      caller_turn_ = false;
      lock.lock();
    }
    handed_.wait(lock, there);
    const auto it = ready_.find(taken_);
    f = std::move(it->second);
    ready_.erase(it);
    held_ -= std::min(held_, f.samples.bytes());
    if (holds_nothing(f)) --done_ready_;
    ++taken_;
    lock.unlock();
    room_.notify_one();  // one more file may be begun
    // A file whose work its reader did leaves the caller only its telling:
    // the turn stays with the readers until a file needs the caller's.
    if (threads_budget_ != nullptr && !caller_turn_ && !f.done) {
      threads_budget_->take();
      caller_turn_ = true;
    }
  }
  if (f.error) {
    failed_ = true;
    std::rethrow_exception(f.error);
  }
  samples = std::move(f.samples);
  left = f.left;
  // Nothing behind it is handed out unless the run goes on past failures.
  failed_ = f.status != read_status::ok && !past_failures_;
  return f.status;
}
