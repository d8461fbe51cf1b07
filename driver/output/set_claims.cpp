#include "driver/output/set_claims.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace {

// The folders claimed in this process. Record locks are the process's:
// two claims of one folder in one process would not see each other, and
// closing either's lock file would drop the other's locks. So a process
// claims a folder once at a time.
std::mutex folders_mutex;
std::set<std::string>& folders_claimed() {
  static std::set<std::string> folders;
  return folders;
}

// The folder by its identity where the system tells it (one look at it),
// else by its canonical path: either is the same however it is spelled.
std::string folder_key(const std::string& out_dir) {
  std::uint64_t device = 0, inode = 0;
  if (file_identity(out_dir, device, inode))
    return std::to_string(device) + ":" + std::to_string(inode);
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::weakly_canonical(out_dir, ec);
  return ec ? out_dir : p.string();
}

}  // namespace

std::uint64_t lock_slot(std::string_view name, std::uint64_t range) {
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : name) {
    // Letters of either case meet: on a FAT or exFAT drive, and on
    // Windows and macOS, "S01_x" and "s01_x" are one file.
    const char folded = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    h ^= static_cast<unsigned char>(folded);
    h *= 1099511628211ull;
  }
  return range > 0 ? h % range : 0;
}

set_claims::~set_claims() { release(); }

void set_claims::release() {
  // Forgotten before the file is closed: the handler must never touch a
  // descriptor that may be another file's by then.
  forget_on_interrupt(interrupt_slot_);
  interrupt_slot_ = -1;
  lock_file_done(file_, path_);
  if (key_.empty()) return;
  const std::lock_guard<std::mutex> g(folders_mutex);
  folders_claimed().erase(key_);
  key_.clear();
}

set_claims::outcome set_claims::claim(const std::string& out_dir,
                                      const std::vector<std::string>& names) {
  release();
  path_ = out_dir + lock_name;
  held_.clear();
  holder_ = 0;
  {
    const std::lock_guard<std::mutex> g(folders_mutex);
    const std::string key = folder_key(out_dir);
    if (!folders_claimed().insert(key).second) {
      held_ = names.empty() ? std::string() : names.front();
      holder_ = process_id();
      return outcome::held;
    }
    key_ = key;
  }
  const outcome o = lock_names(names);
  if (o != outcome::taken) release();
  return o;
}

set_claims::outcome set_claims::lock_names(const std::vector<std::string>& names) {
  // In the order of their bytes, the same for every run: of two runs
  // that want some names in common, one gets them all.
  struct slot {
    std::uint64_t at;
    const std::string* name;
  };
  std::vector<slot> slots;
  const std::uint64_t range = lock_range_size();
  for (const std::string& n : names) slots.push_back({lock_slot(n, range), &n});
  std::sort(slots.begin(), slots.end(),
            [](const slot& a, const slot& b) { return a.at < b.at; });
  // One lock a byte: two listed files may give one name ("x.TXT",
  // "x.txt").
  slots.erase(std::unique(slots.begin(), slots.end(),
                          [](const slot& a, const slot& b) { return a.at == b.at; }),
              slots.end());
  // A run that ends removes the lock file when no one else uses it,
  // holding all of it while it does. A run that meets that lock, or
  // finds its own locks on a file no longer there, starts again on the
  // file the path names now. The remover holds the file for a moment
  // only, so a few rounds always do.
  for (int round = 0; round < 200; ++round) {
    held_.clear();
    holder_ = 0;
    switch (open_lock_file(path_, file_)) {
      case lock_open::opened:
        break;
      case lock_open::no_folder:
        return outcome::no_folder;
      case lock_open::refused:
        return outcome::lock_failed;
    }
    lock_result r = lock_result::taken;
    for (const slot& s : slots) {
      r = lock_byte(file_, s.at, holder_);
      if (r != lock_result::taken) {
        held_ = *s.name;
        break;
      }
    }
    const bool current = lock_file_is_at(file_, path_);
    if (r == lock_result::taken && current) {
      interrupt_slot_ = release_on_interrupt(file_, path_);
      return outcome::taken;
    }
    // What was taken goes with the file: a run holds all or nothing. The
    // file is removed when no one else holds any of it (the holder may
    // have ended just now).
    lock_file_done(file_, path_);
    if (r == lock_result::held && current) return outcome::held;
    if (r == lock_result::failed) return outcome::lock_failed;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return outcome::lock_failed;
}
