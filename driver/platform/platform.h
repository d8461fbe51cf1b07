// What the driver needs of the operating system, in one place. Each
// function has one definition per system: platform_posix.cpp and
// platform_win32.cpp; the build takes the one for its target.
//
//   std::FILE* f;
//   if (open_regular("/data/201905051200.TXT", f) == read_status::ok) ...;
//   std::uint64_t size;
//   file_size(f, size);
//   read_at(f, buffer, 1 << 18, offset, got);   // the file's own offset kept
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "driver/platform/read_status.h"

// Opens `path` for reading in binary when it is a regular file. Only
// regular files are read: a FIFO would block the open until someone
// writes to it and a device such as /dev/zero never ends. Where the
// system allows, the test is made on the opened file itself, so a name
// that is swapped for something else after the listing is caught too.
read_status open_regular(const std::string& path, std::FILE*& file);

// The size of the open file; false when the system cannot tell.
bool file_size(std::FILE* file, std::uint64_t& size);

// Whether read_at works here: parts of one file read side by side.
bool positional_reads();
// Reads up to n bytes at `offset` of the open file into `into`, without
// moving the file's own position, so that threads may read one file side
// by side; `got` is 0 at the end of the file. False when the read fails.
bool read_at(std::FILE* file, char* into, std::size_t n, std::uint64_t offset,
             std::size_t& got);

// Creates a new file at `path` for writing in binary: never one that is
// there already, nor through a link there. Null when it cannot be made.
std::FILE* create_new_file(const std::string& path);

// The size of the file at `path` and its last modification, in
// nanoseconds since 1970; false when it cannot be looked at.
bool file_stamp(const std::string& path, std::uint64_t& size,
                std::int64_t& mtime_ns);

// This process's number, for names no other process takes.
long process_id();

// Whether the process numbered `pid` may still be running on this
// machine: false only when the system says there is no such process,
// so that what a live run left is never taken for a dead one's.
bool process_alive(long pid);

// The device and file number of what `path` names (a link itself, not
// what it points to), which no other file has while it is there; false
// where the system does not tell them or the path names nothing.
bool file_identity(const std::string& path, std::uint64_t& device,
                   std::uint64_t& inode);

// Whether `path` names a regular file of a single name: no link, of
// either kind. One look at it where the system tells both at once.
bool single_regular_file(const std::string& path);

// Whether the processor and the system let this process use SSSE3, and
// AVX2 with BMI1: the vector code picked at run time. Where the C library
// tells what it found when the program was loaded (glibc), that answers,
// with no question put to the processor: each costs microseconds in a
// virtual machine, and the compiler's own check asks a dozen of them in
// a constructor at every start, whether a file is parsed or not.
bool processor_has_ssse3();
bool processor_has_avx2_bmi();

// A directory entry's name as a narrow text, or nothing when it has none
// that a narrow path could open.
std::optional<std::string> narrow_name(const std::filesystem::path& file);

// The directory separator that `slash` appends.
char directory_separator();

// Makes the memory pages wholly inside [from, to), reserved but not yet
// written, resident in one system call where the system offers one, in
// place of a page fault per page; otherwise does nothing.
void populate_storage(const void* from, const void* to);

// Memory straight from the system, in whole pages (`bytes` rounded up to
// them: page_bytes), none resident until written; null when the system
// has none. Given back with unmap_memory, its pages go back to the system
// at once, not to an allocator's free lists (driver/engine/kept_memory.h).
void* map_memory(std::size_t bytes);
void unmap_memory(void* p, std::size_t bytes);
std::size_t page_bytes();

// A lock file: advisory locks on byte ranges of one file, which the
// system drops when the process ends however it ends, so a killed run
// never blocks the next. handle is the system's, -1 when not open.
struct lock_file {
  std::intptr_t handle = -1;
  // The file's identity as the system gave it when opened, where it does
  // (0, 0 elsewhere): lock_file_is_at needs no second look at the file.
  std::uint64_t device = 0, inode = 0;
};
// Opens the lock file at `path`, making it when it is not there; a
// symbolic link there is replaced, never followed, and anything else
// but a regular file is refused. no_folder: the folder is missing or
// cannot be written, so nothing can be made in it; refused: anything else.
enum class lock_open { opened, no_folder, refused };
lock_open open_lock_file(const std::string& path, lock_file& f);
// How taking a lock went: taken; held by another process (`holder` its
// process id where the system tells it, else 0); closing: the whole file
// is locked for a moment by a run that removes it (lock_file_done), or
// the lock went free just now, so trying again takes it; or it failed.
enum class lock_result { taken, held, closing, failed };
// Takes the exclusive lock on the byte at `at` (below lock_range_size)
// of the open lock file, without waiting.
lock_result lock_byte(lock_file& f, std::uint64_t at, long& holder);
// The bytes lock_byte can lock.
std::uint64_t lock_range_size();
// Whether `path` still names the open lock file: another run may have
// removed it (lock_file_done) after this one opened it.
bool lock_file_is_at(const lock_file& f, const std::string& path);
// Closes the lock file, which drops every lock taken on it; the file at
// `path` is removed first when it is still the open one and no other
// process holds a lock on it, so that the folder is left as the run found
// it. Where a file in use cannot be removed (Windows), it stays.
void lock_file_done(lock_file& f, const std::string& path);

// What an interrupted run (Ctrl-C, SIGINT, SIGTERM, SIGHUP; on Windows
// the console's Ctrl-C and close) removes before it ends as the signal
// ends it: temporary files, and its claims with the lock file when no
// other run holds any of it (as lock_file_done does). The data set being
// written stays unfinished (an empty header), never one that looks
// finished. Each call gives a slot to forget with forget_on_interrupt;
// there are as many as the run asks for, and -1 only when no memory is
// left for one, then nothing is done for it. The handler is installed at
// the first call.
int remove_on_interrupt(const std::string& path);
int release_on_interrupt(const lock_file& f, const std::string& path);
// A folder the run made for files of its own: removed after the files,
// when they have left it empty.
int remove_folder_on_interrupt(const std::string& path);

// While one is held, a signal that would end the run waits for its
// release: files are being put in their places, some named by a header
// for a moment, which neither the clean-up nor a half-done move may see.
class interrupts_held {
 public:
  interrupts_held();
  ~interrupts_held();
  interrupts_held(const interrupts_held&) = delete;
  interrupts_held& operator=(const interrupts_held&) = delete;
};
void forget_on_interrupt(int slot);

// Makes room in the process's table of descriptors for `count` open at
// once, before the threads of a conversion start. Linux grows the table
// when a descriptor past its end is opened, and while other threads of
// the process run it first waits for every processor to pass a quiet
// point (tens of milliseconds on a busy machine); grown while the process
// has one thread, it never waits. A shell's script holds descriptor 255
// and hands its programs a table that large already; Python's subprocess,
// xargs or make do not. Does nothing where the system has no such cost.
void reserve_descriptors(unsigned count);

// The processors this process may run on: the reader's threads are only
// worth starting when there is more than one. A process pinned to fewer
// than the machine has (taskset, a container's cpuset) gets only its own,
// since threads that take turns on one processor only cost.
unsigned usable_processors();
