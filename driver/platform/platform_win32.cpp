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
#include <system_error>
#include <thread>

#include "driver/platform/interrupt_list.h"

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

// Windows tells a file's number only through a handle opened on it,
// which costs more than the path's canonical form it would stand for.
bool file_identity(const std::string&, std::uint64_t&, std::uint64_t&) {
  return false;
}

bool single_regular_file(const std::string& path) {
  std::error_code ec;
  const auto st = std::filesystem::symlink_status(path, ec);
  return !ec && std::filesystem::is_regular_file(st) &&
         std::filesystem::hard_link_count(path, ec) == 1 && !ec;
}

bool processor_has_ssse3() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  return __builtin_cpu_supports("ssse3");
#else
  return false;
#endif
}

bool processor_has_avx2_bmi() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
#else
  return false;
#endif
}

long process_id() { return static_cast<long>(::_getpid()); }

bool process_alive(long pid) {
  if (pid <= 0) return true;
  const HANDLE h =
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // Refused (another user's, a protected one) is there all the same;
  // only a number that names no process is gone.
  if (h == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool ended = ::GetExitCodeProcess(h, &code) && code != STILL_ACTIVE;
  ::CloseHandle(h);
  return !ended;
}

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

std::size_t page_bytes() {
  static const std::size_t size = [] {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize > 0 ? static_cast<std::size_t>(info.dwPageSize)
                               : std::size_t{4096};
  }();
  return size;
}

void* map_memory(std::size_t bytes) {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void unmap_memory(void* p, std::size_t) {
  if (p != nullptr) VirtualFree(p, 0, MEM_RELEASE);
}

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

std::atomic<bool> handler_installed{false};

// Runs in a thread of its own; returning FALSE lets the default handler
// end the process. A lock file stays (it cannot be removed while open,
// and the system drops its locks with the process).
std::atomic<int> holding{0};

BOOL WINAPI on_interrupt(DWORD) {
  // The handler's own thread waits while files are being put in place.
  while (holding.load() > 0) ::Sleep(1);
  interrupt_list::each([](int kind, const char* path, int) {
    if (kind == interrupt_list::slot::file) ::DeleteFileA(path);
    if (kind == interrupt_list::slot::folder) ::RemoveDirectoryA(path);
  });
  return FALSE;
}

}  // namespace

int remove_on_interrupt(const std::string& path) {
  if (!handler_installed.exchange(true)) ::SetConsoleCtrlHandler(on_interrupt, TRUE);
  return interrupt_list::take(path, interrupt_list::slot::file, -1);
}

int release_on_interrupt(const lock_file&, const std::string&) { return -1; }

int remove_folder_on_interrupt(const std::string& path) {
  if (!handler_installed.exchange(true)) ::SetConsoleCtrlHandler(on_interrupt, TRUE);
  return interrupt_list::take(path, interrupt_list::slot::folder, -1);
}

void forget_on_interrupt(int slot) { interrupt_list::forget(slot); }

interrupts_held::interrupts_held() { holding.fetch_add(1); }
interrupts_held::~interrupts_held() { holding.fetch_sub(1); }

// Windows grows its handle table without waiting on other threads.
void reserve_descriptors(unsigned) {}

unsigned usable_processors() {
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}
