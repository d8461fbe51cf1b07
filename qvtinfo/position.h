// The logger's position texts as signed decimal degrees.
//
// The LEMI-424 writes its GPS position as degrees and minutes run
// together, then the hemisphere: latitude "5027.1234 N" (DDMM.mmmm),
// longitude "03030.5678 E" (DDDMM.mmmm); the converter keeps them as
// texts in the header. South and west come out negative.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvtinfo {

enum class axis { latitude, longitude };

// The degrees of a degree-minute text: digits with the last two before
// the point the minutes (below 60), an optional fraction, blanks, and N or
// S for a latitude, E or W for a longitude (either case); degrees at most
// 90 or 180. Nothing for any other text.
std::optional<double> degrees(std::string_view text, axis a);

// The degrees to six places (about 0.1 m), or the text as it is when it
// is not a degree-minute text; "-" when empty.
std::string degrees_text(const std::string& text, axis a);

}  // namespace qvtinfo
