// A data set's channel files written aside: named after the channel
// files, this process and ".partial" (BASE.K.PID.partial), made empty,
// and removed by a run a signal ends, until they take the channel files'
// places. A data set that is there is written over this way, so that it
// stays as it was until its replacement is whole (driver/output/set_writer.h,
// driver/output/streamed_set.h).
//
//   aside_files aside;
//   if (aside.make(target)) ...;   // aside.paths[k - 1]: channel k's
//   aside.kept();                  // renamed into place: nothing to remove
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "driver/platform/platform.h"
#include "driver/output/set_writer.h"
#include "qvt/output_file.h"

class aside_files {
 public:
  aside_files() = default;
  aside_files(const aside_files&) = delete;
  aside_files& operator=(const aside_files&) = delete;
  ~aside_files() { clear(); }

  // Makes them for the target; false (none left) when one cannot be.
  bool make(const set_target& target) {
    name(target);
    for (const std::string& p : paths)
      if (!empty_file(p)) {
        clear();
        return false;
      }
    return true;
  }
  // Only names them, each to be removed on a signal: the caller makes
  // each file itself, as it opens it.
  void name(const set_target& target) {
    const std::string pid = std::to_string(process_id());
    for (int k = 1; k <= target.channels.size; ++k) {
      paths.push_back(channel_path(target, k) + "." + pid + ".partial");
      slots_.push_back(remove_on_interrupt(paths.back()));
    }
  }
  // Empties them again, for a second pass.
  bool empty() {
    for (const std::string& p : paths)
      if (!empty_file(p)) return false;
    return true;
  }
  // Removes them.
  void clear() {
    for (const std::string& f : paths) std::remove(f.c_str());
    kept();
  }
  // They have taken the channel files' names: nothing to remove.
  void kept() {
    for (const int slot : slots_) forget_on_interrupt(slot);
    paths.clear();
    slots_.clear();
  }

  std::vector<std::string> paths;

 private:
  static bool empty_file(const std::string& path) {
    bool reused = false;
    std::FILE* f = qvt_out::open_fresh(path, reused);
    const bool made = f != nullptr && (!reused || qvt_out::cut_at(f, 0));
    return (f == nullptr || std::fclose(f) == 0) && made;
  }
  std::vector<int> slots_;
};
