#include "driver/engine/thread_budget.h"

thread_budget::~thread_budget() {
  {
    const std::lock_guard<std::mutex> lock(jobs_mutex_);
    ending_ = true;
  }
  jobs_ready_.notify_all();
  for (std::thread& t : kept_) t.join();
}

void thread_budget::run_beside(unsigned n,
                               const std::function<void(unsigned)>& task) {
  if (n <= 1) {
    if (n == 1) task(0);
    return;
  }
  batch b{&task, n - 1};
  {
    const std::lock_guard<std::mutex> lock(jobs_mutex_);
    // A thread is started only for a part that no kept one is free to
    // take: each part holds a turn, so they never outnumber the turns.
    // Started before the parts are queued: should the system refuse one,
    // nothing waits on this call's parts.
    while (idle_ < jobs_.size() + (n - 1)) {
      kept_.emplace_back(&thread_budget::work, this);
      ++idle_;
    }
    for (unsigned k = 1; k < n; ++k) jobs_.push_back({&b, k});
  }
  for (unsigned k = 1; k < n; ++k) jobs_ready_.notify_one();
  task(0);
  // A part no kept thread has begun yet is the caller's: a thread that
  // the system wakes late (a busy machine, a processor asleep) then
  // delays the file by what is left of its parts, not by its whole wait.
  std::unique_lock<std::mutex> lock(jobs_mutex_);
  for (;;) {
    const auto mine = std::find_if(jobs_.begin(), jobs_.end(),
                                   [&b](const job& j) { return j.of == &b; });
    if (mine == jobs_.end()) break;
    const unsigned k = mine->k;
    jobs_.erase(mine);
    lock.unlock();
    task(k);
    lock.lock();
    --b.left;
  }
  jobs_done_.wait(lock, [&b] { return b.left == 0; });
}

void thread_budget::work() {
  std::unique_lock<std::mutex> lock(jobs_mutex_);
  for (;;) {
    jobs_ready_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // the budget ends
    const job j = jobs_.back();
    jobs_.pop_back();
    --idle_;
    lock.unlock();
    (*j.of->task)(j.k);
    lock.lock();
    ++idle_;
    // Callers of several batches wait on one condition: each looks at
    // its own.
    if (--j.of->left == 0) jobs_done_.notify_all();
  }
}
