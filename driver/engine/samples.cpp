#include "driver/engine/samples.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "driver/platform/platform.h"

file_samples::file_samples(int channels)
    : channels_(std::clamp(channels, 1, max_channels)) {}

file_samples::~file_samples() { note_written(); }

file_samples& file_samples::operator=(file_samples&& other) noexcept {
  // As destroyed and made anew from `other`: the columns held go back
  // told how far they were written.
  if (this != &other) {
    this->~file_samples();
    new (this) file_samples(std::move(other));
  }
  return *this;
}

void file_samples::note_written() {
  for (int k = 0; k < channels_; ++k)
    stored_[static_cast<std::size_t>(k)].note_resident(size_ * sizeof(std::uint32_t));
}

void file_samples::drop_undated() {
  ++counts.lines_not_records;
  while (!bad_records_.empty() && bad_records_.back() == size_)
    bad_records_.pop_back();
}

bool file_samples::book_time(std::int64_t t) {
  if (dated_only && t < 0) {
    drop_undated();
    return false;
  }
  add_time(t);
  // Only while no grid time of the room can overflow a count: the test
  // is then the exact difference at_grid_second takes.
  constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
  if (times_.empty() && capacity_ <= static_cast<std::size_t>(top / second) &&
      first_ <= top - static_cast<std::int64_t>(capacity_) * second) {
    fast_until_ = capacity_;
    grid_next_ = first_ + static_cast<std::int64_t>(size_ + 1) * second;
  }
  return true;
}

void file_samples::keep_times() {
  fast_until_ = 0;
  times_.reserve(std::max(capacity_, size_ + 1));
  for (std::size_t i = 0; i < size_; ++i)
    times_.push_back(first_ + static_cast<std::int64_t>(i) * second);
}

void file_samples::grow(std::size_t records) {
  // At least doubled, so that appending one record at a time stays
  // linear when a reserve was too small.
  std::size_t capacity = std::max(records, 2 * capacity_);
  // Room beyond what memory can hold fails in the allocation itself
  // (std::bad_alloc, which the program reports with the file's name).
  if (capacity > std::numeric_limits<std::size_t>::max() / sizeof(std::uint32_t))
    throw std::bad_alloc();
  note_written();
  std::size_t got = std::numeric_limits<std::size_t>::max();
  for (int k = 0; k < channels_; ++k) {
    kept_block bigger(capacity * sizeof(std::uint32_t));
    if (size_ > 0) {
      std::memcpy(bigger.as<std::uint32_t>(), column(k), size_ * sizeof(std::uint32_t));
      bigger.note_resident(size_ * sizeof(std::uint32_t));
    }
    got = std::min(got, bigger.bytes() / sizeof(std::uint32_t));
    stored_[static_cast<std::size_t>(k)] = std::move(bigger);
    columns_[static_cast<std::size_t>(k)] = column(k);
  }
  // A kept block may be larger than asked for: the room is what every
  // column has.
  capacity = got;
  if (!times_.empty()) times_.reserve(capacity);
  capacity_ = capacity;
}

bool file_samples::append(const file_samples& later) {
  if (later.channels_ != channels_) return false;
  fast_until_ = 0;
  counts.lines_not_records += later.counts.lines_not_records;
  if (later.empty()) return true;
  // The site of a file whose first part holds no record is the first
  // record's that a later part holds (the reader of that part took it).
  if (empty()) site = later.site;
  reserve(size_ + later.size_);
  if (empty()) {
    first_ = later.first_;
    if (!later.times_.empty()) times_ = later.times_;
  } else if (!times_.empty() || !later.times_.empty() ||
             !at_grid_second(later.first_)) {
    if (times_.empty()) keep_times();
    for (std::size_t i = 0; i < later.size_; ++i)
      times_.push_back(later.time(i));
  }
  for (int k = 0; k < channels_; ++k)
    std::memcpy(column(k) + size_, later.column(k),
                later.size_ * sizeof(std::uint32_t));
  for (const std::size_t r : later.bad_records_) bad_records_.push_back(size_ + r);
  may_hold_invalid_ |= later.may_hold_invalid_;
  size_ += later.size_;
  return true;
}

void file_samples::populate(std::size_t records) {
  const std::size_t n = std::min(records, capacity_);
  if (n <= size_) return;
  for (int k = 0; k < channels_; ++k) {
    kept_block& b = stored_[static_cast<std::size_t>(k)];
    // A kept block's pages that a file before wrote are resident still.
    const std::size_t from = std::max(size_, b.resident() / sizeof(std::uint32_t));
    if (from < n) populate_storage(column(k) + from, column(k) + n);
    b.note_resident(n * sizeof(std::uint32_t));
  }
}
