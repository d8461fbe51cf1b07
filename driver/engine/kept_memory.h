// kept_memory: the blocks of memory that a file's samples and read buffers
// take, handed back when they go and taken again by the next file's.
//
//   kept_block column(records * sizeof(std::uint32_t));  // kept, or new
//   column.as<std::uint32_t>()[0] = 1;
//   column.note_resident(sizeof(std::uint32_t));  // its first bytes are written
//   // destroyed: kept for the next block of about its size
//
// A conversion of many files would otherwise get every file's columns and
// buffers from the allocator afresh: pages the system must fault in (or
// have made resident at once, a system call a column) and, once freed,
// trimmed away again; and the allocator of a thread keeps what another
// thread's parts freed to itself. Kept here, a block of the last file
// serves the next one of about its size on any thread, its pages still
// resident: the block knows how far they are, so that nothing is made
// resident twice. What is kept is bounded (kept_resident_most); past it,
// the blocks kept longest are freed.
#pragma once

#include <algorithm>
#include <cstddef>

// The resident bytes of the blocks kept at most, beside those in use:
// 2 MiB and 1 MiB a usable processor, at most 12 MiB. The more files are
// read side by side, the more blocks of sizes of their own the next ones
// want; on 30 daily files at 7 processors 9 MiB leaves about 130 columns
// to be made anew (8 MiB: up to 230; 16 MiB: 85 but a peak 4 MiB higher;
// 4 MiB took a tenth longer), and 4 MiB at 2, where 8 held 4 MiB more for
// little.
std::size_t kept_resident_most();

class kept_block {
 public:
  kept_block() = default;
  // A block of at least `bytes` bytes (bytes() tells how many): a kept
  // one of about that size, else a new one. A new block beyond what
  // memory can hold throws std::bad_alloc, as new does.
  explicit kept_block(std::size_t bytes);
  ~kept_block();
  kept_block(kept_block&& other) noexcept;
  kept_block& operator=(kept_block&& other) noexcept;
  kept_block(const kept_block&) = delete;
  kept_block& operator=(const kept_block&) = delete;

  template <class T>
  T* as() const {
    return static_cast<T*>(data_);
  }
  std::size_t bytes() const { return bytes_; }
  explicit operator bool() const { return data_ != nullptr; }

  // The first resident() bytes are resident: written, or made resident
  // (populate_storage, driver/platform/platform.h).
  std::size_t resident() const { return resident_; }
  void note_resident(std::size_t bytes) {
    resident_ = std::max(resident_, std::min(bytes, bytes_));
  }

 private:
  void give_back();
  void* data_ = nullptr;
  std::size_t bytes_ = 0, resident_ = 0;
};

// Frees every kept block (a test's look at memory; the program never
// needs it).
void free_kept_blocks();
// Whether blocks are kept at all: not under AddressSanitizer, where each
// goes back to the allocator so that a use after it went is caught.
bool blocks_are_kept();
