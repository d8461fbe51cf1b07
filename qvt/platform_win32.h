// What qvt's inline code takes from Windows. The build copies this file
// or platform_posix.h to qvt/platform.h (qvt/CMakeLists.txt), so that the
// inline path functions keep compile-time constants.
#pragma once

namespace qvt_path {

// "C:" starts a path on a drive.
inline constexpr bool drives = true;

}  // namespace qvt_path
