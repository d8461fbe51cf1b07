/*
 * Stores records as one array of 32-bit values per channel, all of one capacity. Times stay
 * implicit, first_ plus one second per index, until an append breaks that grid; times_ then holds
 * one entry per record. An empty times_ therefore marks the implicit form.
 */
#include "driver/samples.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "driver/resident.h"

lemi_samples::lemi_samples(int channels)
    : channels_(std::clamp(channels, 1, max_channels)) {}

// Writes out the implicit times: three records from t give t, t + second, t + 2 * second.
void lemi_samples::keep_times() {
  times_.reserve(std::max(capacity_, size_ + 1));
  for (std::size_t i = 0; i < size_; ++i)
    times_.push_back(first_ + static_cast<std::int64_t>(i) * second);
}

void lemi_samples::grow(std::size_t records) {
  // At least doubled, so that appending one record at a time stays
  // linear when a reserve was too small.
  const std::size_t capacity = std::max(records, 2 * capacity_);
  if (capacity > SIZE_MAX / sizeof(std::uint32_t))
    throw std::length_error("lemi_samples: too many records");
  for (int k = 0; k < channels_; ++k) {
    auto bigger = std::make_unique_for_overwrite<std::uint32_t[]>(capacity);
    if (size_ > 0)
      std::memcpy(bigger.get(), stored_[k].get(), size_ * sizeof(std::uint32_t));
    stored_[k] = std::move(bigger);
  }
  if (!times_.empty()) times_.reserve(capacity);
  // Set last, so an allocation that throws midway leaves capacity_ no larger than any channel's
  // array.
  capacity_ = capacity;
}

void lemi_samples::append(const lemi_samples& later) {
  if (later.empty()) return;
  if (later.channels_ != channels_)
    throw std::invalid_argument("lemi_samples: other channels");
  reserve(size_ + later.size_);
  if (empty()) {
    first_ = later.first_;
    if (!later.times_.empty()) times_ = later.times_;
  } else if (!times_.empty() || !later.times_.empty() ||
             !at_grid_second(later.first_)) {
    // Must run before size_ grows, since it writes one time per record counted there.
    if (times_.empty()) keep_times();
    for (std::size_t i = 0; i < later.size_; ++i)
      times_.push_back(later.time(i));
  }
  for (int k = 0; k < channels_; ++k)
    std::memcpy(stored_[k].get() + size_, later.stored_[k].get(),
                later.size_ * sizeof(std::uint32_t));
  size_ += later.size_;
}

// With size_ 10, capacity_ 100 and records 500, elements 10 to 99 of each channel are covered.
void lemi_samples::populate(std::size_t records) const {
  const std::size_t n = std::min(records, capacity_);
  if (n <= size_) return;
  for (int k = 0; k < channels_; ++k)
    populate_storage(stored_[k].get() + size_, stored_[k].get() + n);
}
