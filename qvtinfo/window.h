// --from and --to: a report cut to a window of time.
//
// Times are ISO 8601 as the CSV prints them, in UTC: "2019-05-05T12:00:00Z",
// with up to six fraction digits of the second; the "Z" may be left out.
// A date alone, "2019-05-05", stands for its 00:00:00Z. Both ends are
// included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qvtinfo/dataset.h"

namespace qvtinfo {

// The DT::date count of a time text; nothing when it is not one or lies
// outside the dates the date library holds.
std::optional<std::int64_t> parse_iso_time(std::string_view text);

// Sets d's window to the indices whose times lie in [from, to]; a data
// set that reach() accepted only.
void cut(dataset& d, std::optional<std::int64_t> from,
         std::optional<std::int64_t> to);

// Why a window given with --from or --to cannot be reported: empty when
// it holds a sample of d (cut to it), else "the window … holds no sample
// of …" with where the data set's samples lie.
std::string empty_window(const dataset& d, std::optional<std::int64_t> from,
                         std::optional<std::int64_t> to);

}  // namespace qvtinfo
