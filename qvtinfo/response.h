// A channel's frequency response: the file BASE.K.rsp beside the header
// that the channel's comment line "response: BASE.K.rsp" names.
//
//   # frequency_hz amplitude phase_deg
//   # units: mV/nT
//   5.8e-06 1 0.5
//   0.5 0.97 -89.5
//
// One row a frequency, three decimal numbers separated by blanks or tabs;
// lines that begin with "#" are comments, empty lines are skipped, a CR
// before the LF belongs to the line end. The frequencies are positive and
// strictly increasing, every number finite. A file that breaks any of
// that, or is missing, no regular file, or larger than response_max,
// cannot be read: the data set itself still can (the Python reader
// follows the same rules).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qvtinfo/dataset.h"

namespace qvtinfo {

inline constexpr std::int64_t response_max = 16 * 1024 * 1024;

struct response_range {
  std::size_t points = 0;
  double first = 0, last = 0;  // the lowest and highest frequency, Hz
};

// The rows of a response file's text; nothing when it is not one.
std::optional<response_range> parse_response(std::string_view text);

// The file a channel comment names in its line "response: NAME" (the key
// without regard to ASCII case, as a station sheet spells its columns;
// the last such line), empty when it names none.
std::string response_name(std::string_view comment);

// The summary's line for a channel: "response: N points, F0-F1 Hz",
// "response: unreadable", or empty when its comment names no response.
std::string response_line(const dataset& d, const channel_info& c);

}  // namespace qvtinfo
