#include "driver/engine/kept_memory.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "driver/platform/platform.h"

namespace {

// Under AddressSanitizer every block is the allocator's and none is
// kept, so that an overrun and a use after the block went back are
// caught as with new and delete.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool keeping = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool keeping = false;
#else
constexpr bool keeping = true;
#endif
#else
constexpr bool keeping = true;
#endif

struct kept {
  void* data;
  std::size_t bytes, resident;
};

// Smaller blocks are the allocator's, which packs them into shared pages
// (a column of a few records would take a page of its own) and hands
// them out again cheaply: mapping them would cost a system call each.
constexpr std::size_t map_min = std::size_t{64} << 10;

// Blocks kept at most, whatever their size.
constexpr std::size_t most_blocks = 256;

struct kept_blocks {
  std::mutex mutex;
  std::vector<kept> blocks;  // oldest first
  std::size_t resident = 0;
};

// Never destroyed: a block may be handed back by a static object's
// destructor after this one would have gone.
kept_blocks& store() {
  static kept_blocks* const s = new kept_blocks;
  return *s;
}

void release(void* data, std::size_t bytes) {
  if (keeping && bytes >= map_min)
    unmap_memory(data, bytes);
  else
    ::operator delete(data);
}

}  // namespace

std::size_t kept_resident_most() {
  static const std::size_t most =
      std::min<std::size_t>(12, 2 + usable_processors()) << 20;
  return most;
}

kept_block::kept_block(std::size_t bytes) {
  if (!keeping) {
    data_ = ::operator new(bytes);
    bytes_ = bytes;
    return;
  }
  kept_blocks& s = store();
  {
    const std::lock_guard<std::mutex> lock(s.mutex);
    // The smallest that holds as many bytes: a larger one is left for a
    // larger request. Any size serves, since what costs memory is the
    // pages written, and those a kept block has already.
    std::size_t best = s.blocks.size();
    for (std::size_t i = 0; i < s.blocks.size(); ++i) {
      const kept& k = s.blocks[i];
      if (k.bytes >= bytes && (best == s.blocks.size() || k.bytes < s.blocks[best].bytes))
        best = i;
    }
    if (best < s.blocks.size()) {
      const kept k = s.blocks[best];
      s.blocks.erase(s.blocks.begin() + static_cast<std::ptrdiff_t>(best));
      s.resident -= k.resident;
      data_ = k.data;
      bytes_ = k.bytes;
      resident_ = k.resident;
      return;
    }
  }
  if (bytes < map_min) {
    data_ = ::operator new(bytes);
    bytes_ = bytes;
    return;
  }
  // Whole pages from the system: one freed past the bound gives its pages
  // back at once, where the allocator would keep them in its free lists.
  const std::size_t page = page_bytes();
  if (bytes > SIZE_MAX - page) throw std::bad_alloc();
  const std::size_t whole = (bytes + page - 1) / page * page;
  data_ = map_memory(whole);
  if (data_ == nullptr) throw std::bad_alloc();
  bytes_ = whole;
}

kept_block::~kept_block() { give_back(); }

kept_block::kept_block(kept_block&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)),
      resident_(std::exchange(other.resident_, 0)) {}

kept_block& kept_block::operator=(kept_block&& other) noexcept {
  if (this != &other) {
    give_back();
    data_ = std::exchange(other.data_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
    resident_ = std::exchange(other.resident_, 0);
  }
  return *this;
}

void kept_block::give_back() {
  if (data_ == nullptr) return;
  if (!keeping) {
    release(data_, bytes_);
  } else {
    std::vector<kept> freed;
    {
      kept_blocks& s = store();
      const std::lock_guard<std::mutex> lock(s.mutex);
      s.blocks.push_back({data_, bytes_, resident_});
      s.resident += resident_;
      std::size_t drop = 0;
      while (drop < s.blocks.size() &&
             (s.resident > kept_resident_most() || s.blocks.size() - drop > most_blocks)) {
        freed.push_back(s.blocks[drop]);
        s.resident -= s.blocks[drop].resident;
        ++drop;
      }
      s.blocks.erase(s.blocks.begin(), s.blocks.begin() + static_cast<std::ptrdiff_t>(drop));
    }
    for (const kept& k : freed) release(k.data, k.bytes);
  }
  data_ = nullptr;
  bytes_ = resident_ = 0;
}

void free_kept_blocks() {
  std::vector<kept> all;
  {
    kept_blocks& s = store();
    const std::lock_guard<std::mutex> lock(s.mutex);
    all.swap(s.blocks);
    s.resident = 0;
  }
  for (const kept& k : all) release(k.data, k.bytes);
}

bool blocks_are_kept() { return keeping; }
