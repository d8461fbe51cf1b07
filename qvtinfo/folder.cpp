/*
 * Walks a folder once, keeps the entries whose names end in the header extension and that are not
 * folders, then sorts the bare names and joins them to the folder last. The walk reports errors
 * through codes, and a failed one returns before the list is filled, leaving it empty.
 */
#include "qvtinfo/folder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qvtinfo {

namespace fs = std::filesystem;

bool is_folder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(fs::path(path), ec);
}

namespace {

bool header_name(const std::string& n) {
  // A bare ".qvt" is turned away here, while "a.qvt" with five characters passes.
  if (n.size() <= 4) return false;
  std::string ext = n.substr(n.size() - 4);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".qvt";
}

}  // namespace

bool datasets_in(const std::string& folder, std::vector<std::string>& headers,
                 std::string& error) {
  headers.clear();
  std::error_code ec;
  std::vector<std::string> names;
  fs::directory_iterator it(fs::path(folder), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    // Has its own code, so an entry whose type cannot be told is kept and does not end the walk.
    std::error_code kind;
    if (header_name(n) && !it->is_directory(kind)) names.push_back(n);
  }
  if (ec) {
    error = ec.message();
    return false;
  }
  std::sort(names.begin(), names.end());
  // Joined as typed, so that the report names them as the user would.
  const bool sep = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
  for (const std::string& n : names)
    headers.push_back(folder + (sep ? "" : "/") + n);
  return true;
}

}  // namespace qvtinfo
