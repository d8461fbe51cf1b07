// Runs of missing indices in a stream of flags, as the summary's gap scan
// and the plot's bands both walk them: each run is handed to the owner,
// Owner::close_run(first, count), as soon as a present index (or finish)
// ends it. A base of the owner, so the per-index loop stays inline.
#pragma once

#include <cstdint>

namespace qvtinfo {

template <class Owner>
class missing_runs {
 public:
  explicit missing_runs(std::int64_t first) : next_(first) {}
  // The flags of the next n indices: nonzero where one is missing.
  void add(const unsigned char* missing, int n) {
    for (int i = 0; i < n; ++i, ++next_) {
      if (missing[i]) {
        if (count_ == 0) first_ = next_;
        ++count_;
      } else if (count_ > 0) {
        close();
      }
    }
  }
  // The next n indices, all missing or none.
  void add_same(bool missing, std::int64_t n) {
    if (n <= 0) return;
    if (missing) {
      if (count_ == 0) first_ = next_;
      count_ += n;
    } else if (count_ > 0) {
      close();
    }
    next_ += n;
  }
  // Closes a run that reaches the end of the range.
  void finish() {
    if (count_ > 0) close();
  }

 private:
  void close() {
    static_cast<Owner*>(this)->close_run(first_, count_);
    count_ = 0;
  }
  std::int64_t next_, first_ = 0, count_ = 0;
};

}  // namespace qvtinfo
