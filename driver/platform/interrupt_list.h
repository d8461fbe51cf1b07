// The files and locks an interrupted run removes (remove_on_interrupt in
// platform.h), kept where the handler of a signal may walk them at any
// moment: blocks of slots chained by atomic pointers. A run may write any
// number of data sets at once, each with its channel files aside, so the
// chain grows a block at a time as slots are asked for; every block and
// every path's storage is made outside the handler and never freed while
// the run lives, so the handler only reads, never allocates and never
// waits. Included by the platform files alone.
//
//   const int n = interrupt_list::take(path, interrupt_list::slot::file, -1);
//   interrupt_list::each([](int kind, const char* path, int fd) { ... });
//   interrupt_list::forget(n);
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>

namespace interrupt_list {

struct slot {
  enum : int { free = 0, filling = 1, file = 2, lock = 3, folder = 4 };
  std::atomic<int> state{free};
  std::atomic<int> fd{-1};
  // NUL-ended. Its storage is only ever replaced by a larger one: a
  // handler that read the old pointer still reads a path, not freed memory.
  std::atomic<char*> path{nullptr};
  std::size_t capacity = 0;  // the owner's alone, between take and forget
};
static_assert(std::atomic<int>::is_always_lock_free &&
                  std::atomic<char*>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

struct block {
  static constexpr int size = 64;
  slot slots[size];
  std::atomic<block*> next{nullptr};
};
static_assert(std::atomic<block*>::is_always_lock_free);

// The first block is there before any call: a run of a few files never
// allocates for its interrupt.
inline block first_block;

// A slot holding `path` as `kind` (slot::file, slot::lock with its open
// `fd`), its number for forget; -1 when no memory is left for it.
inline int take(const std::string& path, int kind, int fd) {
  int number = 0;
  for (block* b = &first_block;;) {
    for (slot& s : b->slots) {
      int expected = slot::free;
      if (!s.state.compare_exchange_strong(expected, slot::filling)) {
        ++number;
        continue;
      }
      const std::size_t need = path.size() + 1;
      if (s.capacity < need) {
        std::size_t capacity = 256;
        while (capacity < need) capacity *= 2;
        char* storage = new (std::nothrow) char[capacity];
        if (storage == nullptr) {
          s.state.store(slot::free, std::memory_order_release);
          return -1;
        }
        // The old storage is left as it is: see slot::path.
        s.path.store(storage, std::memory_order_relaxed);
        s.capacity = capacity;
      }
      std::memcpy(s.path.load(std::memory_order_relaxed), path.c_str(), need);
      s.fd.store(fd, std::memory_order_relaxed);
      s.state.store(kind, std::memory_order_release);
      return number;
    }
    block* next = b->next.load(std::memory_order_acquire);
    if (next == nullptr) {
      block* made = new (std::nothrow) block;
      if (made == nullptr) return -1;
      // Of threads that found the chain full together, one block is
      // linked; the others' were never seen by anyone.
      if (b->next.compare_exchange_strong(next, made, std::memory_order_acq_rel))
        next = made;
      else
        delete made;
    }
    b = next;
  }
}

// Frees slot `number` (one take gave; others are ignored) for another path.
inline void forget(int number) {
  if (number < 0) return;
  block* b = &first_block;
  for (int k = number / block::size; k > 0 && b != nullptr; --k)
    b = b->next.load(std::memory_order_acquire);
  if (b != nullptr)
    b->slots[number % block::size].state.store(slot::free, std::memory_order_release);
}

// Calls f(kind, path, fd) for every slot that holds a path, the folders
// last, once the files in them are gone; safe in a signal handler, as
// long as f is.
template <class F>
void each(F f) {
  for (const bool folders : {false, true})
    for (block* b = &first_block; b != nullptr; b = b->next.load(std::memory_order_acquire))
      for (slot& s : b->slots) {
        const int kind = s.state.load(std::memory_order_acquire);
        if (folders ? kind == slot::folder : kind == slot::file || kind == slot::lock)
          f(kind, static_cast<const char*>(s.path.load(std::memory_order_relaxed)),
            s.fd.load(std::memory_order_relaxed));
      }
}

}  // namespace interrupt_list
