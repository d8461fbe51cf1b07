// A folder given in place of a data set: the data sets in it, a season.
#pragma once

#include <string>
#include <vector>

namespace qvtinfo {

// Whether the path names a folder (behind any links).
bool is_folder(const std::string& path);

// The headers in a folder, every NAME.qvt (the extension in any case)
// that is not a folder itself, as paths joined to the folder as it was
// typed, in byte order of the names. False with the system's reason in
// `error` when the folder cannot be read.
bool datasets_in(const std::string& folder, std::vector<std::string>& headers,
                 std::string& error);

}  // namespace qvtinfo
