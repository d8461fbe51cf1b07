#include "driver/platform/platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

read_status open_regular(const std::string& path, std::FILE*& file) {
  file = nullptr;
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (ec || st.type() == std::filesystem::file_type::not_found)
    return read_status::open_failed;
  if (!std::filesystem::is_regular_file(st)) return read_status::not_regular;
  file = std::fopen(path.c_str(), "rb");
  return file == nullptr ? read_status::open_failed : read_status::ok;
}

bool file_size(std::FILE* file, std::uint64_t& size) {
  struct _stat64 st;
  if (::_fstat64(::_fileno(file), &st) != 0) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// A file is read in one piece: the C runtime has no positioned read that
// leaves the file's own position alone.
bool positional_reads() { return false; }

bool read_at(std::FILE*, char*, std::size_t, std::uint64_t, std::size_t& got) {
  got = 0;
  return false;
}

std::FILE* create_new_file(const std::string& path) {
  // "x": fails when the file exists (C11).
  return std::fopen(path.c_str(), "wbx");
}

bool file_stamp(const std::string& path, std::uint64_t& size,
                std::int64_t& mtime_ns) {
  struct _stat64 st;
  if (::_stat64(path.c_str(), &st) != 0) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  mtime_ns = static_cast<std::int64_t>(st.st_mtime) * 1000000000;
  return true;
}

long process_id() { return static_cast<long>(::_getpid()); }

std::optional<std::string> narrow_name(const std::filesystem::path& file) {
  // Converting a wide name that the code page cannot hold throws; such a
  // name cannot be opened through the narrow path text either, so skip it.
  std::string r;
  for (const wchar_t c : file.native()) {
    if (c >= 0x80) return std::nullopt;
    r += static_cast<char>(c);
  }
  return r;
}

char directory_separator() { return '\\'; }

void populate_storage(const void*, const void*) {}

void release_free_memory() {}

lock_open open_lock_file(const std::string& path, lock_file& f) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::symlink_status(path, ec);
  if (st.type() == std::filesystem::file_type::symlink)
    std::filesystem::remove(path, ec);
  else if (st.type() != std::filesystem::file_type::not_found &&
           st.type() != std::filesystem::file_type::regular)
    return lock_open::refused;
  const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE |
                                     FILE_SHARE_DELETE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    return e == ERROR_PATH_NOT_FOUND || e == ERROR_ACCESS_DENIED ||
                   e == ERROR_WRITE_PROTECT
               ? lock_open::no_folder
               : lock_open::refused;
  }
  f.handle = reinterpret_cast<std::intptr_t>(h);
  return lock_open::opened;
}

lock_result lock_byte(lock_file& f, std::uint64_t at, long& holder) {
  holder = 0;  // Windows does not say who holds a lock
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(at >> 32);
  const HANDLE h = reinterpret_cast<HANDLE>(f.handle);
  if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                   0, &o))
    return lock_result::taken;
  return ::GetLastError() == ERROR_LOCK_VIOLATION ? lock_result::held
                                                  : lock_result::failed;
}

std::uint64_t lock_range_size() { return std::uint64_t{1} << 62; }

bool lock_file_is_at(const lock_file& f, const std::string&) {
  return f.handle != -1;  // an open file's name cannot be taken from it
}

void lock_file_done(lock_file& f, const std::string&) {
  if (f.handle != -1) ::CloseHandle(reinterpret_cast<HANDLE>(f.handle));
  f.handle = -1;
}

namespace {

struct interrupt_slot {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 a file to remove
  char path[4096] = {};
};
// Every channel file aside of every data set being written at once, on
// each reader thread, besides the lock: 16 channels a data set.
constexpr int interrupt_slots = 512;
interrupt_slot slots_on_interrupt[interrupt_slots];
std::atomic<bool> handler_installed{false};

// Runs in a thread of its own; returning FALSE lets the default handler
// end the process. A lock file stays (it cannot be removed while open,
// and the system drops its locks with the process).
BOOL WINAPI on_interrupt(DWORD) {
  for (interrupt_slot& s : slots_on_interrupt)
    if (s.state.load(std::memory_order_acquire) == 2) ::DeleteFileA(s.path);
  return FALSE;
}

}  // namespace

int remove_on_interrupt(const std::string& path) {
  if (path.size() >= sizeof interrupt_slot::path) return -1;
  if (!handler_installed.exchange(true)) ::SetConsoleCtrlHandler(on_interrupt, TRUE);
  for (int i = 0; i < interrupt_slots; ++i) {
    int expected = 0;
    interrupt_slot& s = slots_on_interrupt[i];
    if (!s.state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(s.path, path.c_str(), path.size() + 1);
    s.state.store(2, std::memory_order_release);
    return i;
  }
  return -1;
}

int release_on_interrupt(const lock_file&, const std::string&) { return -1; }

void forget_on_interrupt(int slot) {
  if (slot >= 0 && slot < interrupt_slots)
    slots_on_interrupt[slot].state.store(0, std::memory_order_release);
}

unsigned usable_processors() {
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}
