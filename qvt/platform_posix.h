// What qvt's inline code takes from a POSIX system. The build copies this
// file or platform_win32.h to qvt/platform.h (qvt/CMakeLists.txt), so
// that the inline path functions keep compile-time constants.
#pragma once

namespace qvt_path {

// No drives: ':' is a name character like any other.
inline constexpr bool drives = false;

}  // namespace qvt_path
