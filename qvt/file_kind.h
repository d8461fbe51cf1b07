// Whether a path may be written as a data set's file.
//
// The header and the channel files are regular files. Anything else that
// stands at such a path would take the data set's bytes somewhere else or
// block the writer for good: a FIFO until someone reads it, a device,
// a directory. A link is not looked through: the writer replaces it by a
// file of its own (qvt/output_file.h), so it counts as a path that names
// nothing yet, which is made as a regular file.
//
// A writer of many data sets into one folder asks that of every file: a
// folder_listing answers from one listing of the folder, instead of a
// system call a file (and, for a file that is new, the opens that would
// look for it first).
//
//   qvt_path::folder_listing out;
//   out.list("/out/");                        // false: asked of the system
//   out.regular_or_absent("/out/S01_a.1");    // as the listing found it
//   out.absent("/out/S01_a.1");               // true: the listing had none
//   out.list("/out/", [](std::string_view name, qvt_path::listed_kind k) { ... });
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>

namespace qvt_path {

inline bool regular_or_absent(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status st =
      std::filesystem::symlink_status(path, ec);
  if (st.type() == std::filesystem::file_type::not_found ||
      st.type() == std::filesystem::file_type::symlink)
    return true;
  return !ec && std::filesystem::is_regular_file(st);
}

// An entry of a folder as the listing gives it, with no look at the file
// where the system tells its kind there (a link is a link, not what it
// points to).
enum class listed_kind { regular, link, folder, other };

// Lists the folder `dir` ("" for the current one), showing each entry's
// name (neither "." nor "..") and kind to `see`; false when it cannot be
// listed. One definition a system: qvt/platform_posix.cpp, qvt/platform_win32.cpp.
bool list_folder(const std::string& dir,
                 const std::function<void(std::string_view, listed_kind)>& see);

// The entries of one folder as they were when it was listed. A path in
// another folder, or any path once the folder could not be listed, is
// asked of the file system.
class folder_listing {
 public:
  // Lists the folder `dir`, a path that the paths asked about begin with
  // ("/out/"); false when it cannot be listed.
  bool list(const std::string& dir) {
    return list(dir, [](std::string_view, listed_kind) {});
  }
  // The same, showing each entry to `see` as it is listed: a caller that
  // looks for files of its own there (what killed runs left) needs no
  // listing of its own.
  template <class See>
  bool list(const std::string& dir, See&& see) {
    dir_ = dir;
    entries_.clear();
    listed_ = list_folder(dir, [&](std::string_view name, listed_kind kind) {
      see(name, kind);
      // A link is not looked through, as regular_or_absent has it: the
      // writer replaces it.
      entries_.emplace(name, kind == listed_kind::regular || kind == listed_kind::link);
    });
    if (!listed_) entries_.clear();
    return listed_;
  }

  bool regular_or_absent(const std::string& path) const {
    const entry e = find(path);
    return e == entry::unknown ? qvt_path::regular_or_absent(path)
                               : e != entry::other;
  }
  // Whether the listing had nothing at `path` (false when it was not
  // listed): a file made there is made anew.
  bool absent(const std::string& path) const {
    return find(path) == entry::absent;
  }

 private:
  enum class entry { unknown, absent, regular, other };
  entry find(const std::string& path) const {
    if (!listed_ || path.size() <= dir_.size() ||
        path.compare(0, dir_.size(), dir_) != 0)
      return entry::unknown;
    const std::string_view name = std::string_view(path).substr(dir_.size());
    if (name.find_first_of("/\\") != std::string_view::npos) return entry::unknown;
    const auto it = entries_.find(name);
    if (it == entries_.end()) return entry::absent;
    return it->second ? entry::regular : entry::other;
  }

  // Names are looked up as views of the paths asked about: no copy of
  // each name (a data set's names are past the short-string size).
  struct name_hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view n) const {
      return std::hash<std::string_view>{}(n);
    }
  };

  std::string dir_;
  bool listed_ = false;
  std::unordered_map<std::string, bool, name_hash, std::equal_to<>>
      entries_;  // name: may be written
};

}  // namespace qvt_path
