// Whether a path may be written as a data set's file.
//
// The header and the channel files are regular files. Anything else that
// stands at such a path would take the data set's bytes somewhere else or
// block the writer for good: a FIFO until someone reads it, a device,
// a directory. A link is not looked through: the writer replaces it by a
// file of its own (qvt/output_file.h), so it counts as a path that names
// nothing yet, which is made as a regular file.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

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

}  // namespace qvt_path
