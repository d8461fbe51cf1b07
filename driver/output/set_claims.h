// A run's exclusive claim on the data sets it may write.
//
// Two runs into one output folder that make data sets of the same names
// (two input folders with the same file names, or the same one twice)
// would write each other's files: one run's header over the other's
// channels. So a run claims every data set name it may write before it
// makes the first file, all at once: either it holds them all, or it
// writes nothing. Runs that write other names (another station, other
// days) go on side by side.
//
// The claim is an advisory lock of one byte per name in one lock file of
// the folder, lock_name: the byte's place is a hash of the name, so one
// file serves every station. The system drops the locks when the process
// ends, however it ends, so a killed run never blocks the next. The last
// run to finish removes the lock file: the folder holds nothing but data
// sets once no run writes it (a killed run leaves the file, unlocked; the
// next run that ends removes it). Any program that writes data sets into
// a folder claims them so (mtconv per output folder, mtsurvey per station
// folder), by the data sets' base names without the folder
// ("S01_201905051200"), and they keep each other out wherever those meet.
//
// A run ended by SIGINT, SIGTERM or SIGHUP lets go of its claims and
// removes the lock file as an ending run does (remove_on_interrupt).
//
// A process claims a folder through one set_claims at a time: a second
// claim of it in the same process is refused as held (by this process),
// whatever the names.
//
//   set_claims claims;
//   switch (claims.claim("/out/", {"S01_201905051200", "S01_201905051300"})) {
//     case set_claims::outcome::taken: ...;  // write them, then let go
//     case set_claims::outcome::held:         // claims.held_name() is in use
//       std::cerr << messages::set_in_use("/out/" + claims.held_name(),
//                                         claims.lock_path(), claims.holder());
//   }
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/platform/platform.h"

class set_claims {
 public:
  static constexpr const char* lock_name = ".mtconv.lock";

  enum class outcome {
    taken,        // every name is ours until the claims are destroyed
    held,         // another run holds held_name() (holder(): its process,
                  // this one's for a second claim here); nothing is ours
    no_folder,    // the folder cannot hold files: nothing can be written
    lock_failed,  // the lock file cannot be used (lock_path())
  };

  set_claims() = default;
  ~set_claims();
  set_claims(const set_claims&) = delete;
  set_claims& operator=(const set_claims&) = delete;

  // Claims the data set names `names` (without the folder) of `out_dir`
  // (which ends in its separator), all of them or none; the claims held
  // before are let go first.
  outcome claim(const std::string& out_dir, const std::vector<std::string>& names);
  // Lets go of the claims, as the destructor does.
  void release();

  const std::string& lock_path() const { return path_; }
  // The name found held, and the process holding it (0: not told).
  const std::string& held_name() const { return held_; }
  long holder() const { return holder_; }

 private:
  outcome lock_names(const std::vector<std::string>& names);
  lock_file file_;
  std::string path_, held_;
  std::string key_;  // the folder, while this process's claim on it
  int interrupt_slot_ = -1;  // the claims let go of should a signal end the run
  long holder_ = 0;
};

// The byte of the lock file that stands for a data set name: a 64-bit
// FNV-1a hash of the name with its ASCII letters in lower case (names
// that differ in case alone are one file on many file systems), within
// the first `range` bytes. Two names share a byte by chance about once
// in 2^62 pairs.
std::uint64_t lock_slot(std::string_view name, std::uint64_t range);
