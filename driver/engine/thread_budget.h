// thread_budget: how many of a conversion's threads work at once.
//
//   thread_budget budget(4);           // the caller's thread holds one of 4
//   {
//     thread_budget::lease more(&budget, 3);   // 0 to 3 more, at once
//     ... 1 + more.count() parts side by side ...
//   }                                  // given back
//   budget.take(); ... budget.give(1);  // a reader's turn, waited for
//   budget.run_beside(1 + more.count(), [&](unsigned k) { part(k); });
//
// The readers ahead (driver/engine/read_ahead.h), the parts of a large file
// (driver/engine/scan_file.h) and the caller writing data sets all draw on one
// count, so `--threads N` means at most N threads busy at once however
// files and parts nest: a file is cut into as many parts as there are
// threads free when it is begun, not as many as the machine has. A
// thread that waits (the caller for the file it asks for) gives its turn
// back while it waits. Threads may exist beyond the count; they sleep.
//
// The threads that work the turns a lease took are the budget's own
// (run_beside): started the first time they are needed and kept, asleep
// between files, until the budget ends, so that a conversion of many
// files starts each once, not a set for every file.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class thread_budget {
 public:
  // n threads (at least 1), one of them the constructing thread's.
  explicit thread_budget(unsigned n) : free_(n > 1 ? n - 1 : 0) {}
  ~thread_budget();
  thread_budget(const thread_budget&) = delete;
  thread_budget& operator=(const thread_budget&) = delete;

  // One thread's turn, waiting for it.
  void take() {
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [this] { return free_ > 0; });
    --free_;
  }
  // Up to `most` turns that are free now, without waiting: how many.
  unsigned try_take(unsigned most) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const unsigned k = std::min(most, free_);
    free_ -= k;
    return k;
  }
  void give(unsigned k) {
    if (k == 0) return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      free_ += k;
    }
    if (k == 1)
      freed_.notify_one();
    else
      freed_.notify_all();
  }

  // Turns free now, held until the lease ends; none without a budget:
  // then count() is `most` (no bound but the caller's).
  class lease {
   public:
    lease(thread_budget* b, unsigned most)
        : budget_(b), count_(b != nullptr ? b->try_take(most) : most) {}
    ~lease() {
      if (budget_ != nullptr) budget_->give(count_);
    }
    lease(const lease&) = delete;
    lease& operator=(const lease&) = delete;
    unsigned count() const { return count_; }

   private:
    thread_budget* const budget_;
    const unsigned count_;
  };

  // Runs task(1) .. task(n - 1) on the budget's kept threads, task(0) on
  // this one, and returns once all have returned; this one then also runs
  // those no kept thread has begun. The caller holds the turns of the
  // n - 1 (a lease). A task must not throw: its own errors are its to
  // keep.
  void run_beside(unsigned n, const std::function<void(unsigned)>& task);

 private:
  // One call of run_beside: its task, and the parts not yet done.
  struct batch {
    const std::function<void(unsigned)>* task;
    unsigned left;
  };
  struct job {
    batch* of;
    unsigned k;
  };
  void work();

  std::mutex mutex_;
  std::condition_variable freed_;
  unsigned free_;

  // The kept threads and the parts waiting for them, under jobs_mutex_.
  std::mutex jobs_mutex_;
  std::condition_variable jobs_ready_, jobs_done_;
  std::vector<job> jobs_;
  unsigned idle_ = 0;  // kept threads waiting for a part
  bool ending_ = false;
  std::vector<std::thread> kept_;
};
