// A large file converted straight into its data set: read in parts side
// by side, each part's records placed on their grid seconds in the
// channel files as they are read, by the placement a file held whole
// takes too (driver/output/grid_placement.h), so that the memory held is
// a slice a part and the records' times (a run of one-a-second records
// in one entry), never the file's samples.
//
//   stream_outcome o = stream_file_set(path, lemi424::descriptor, target, 0, 0);
//   if (!o.streamed) ...;   // read and write it whole, as any other file
//   o.progress.tell(progress);
//
// The file's first and last records are read first and give the grid
// the whole file gives (driver/engine/grid.h); the data set is begun only
// when they make one. What the rules decide only from the whole file is
// decided from the records' times (driver/engine/record_plan.h):
//   - records in order, nothing off the grid, no strays: one pass, as
//     written;
//   - records that came after a later second (a second taken before, a
//     step back), records off the grid, strays: the first pass keeps the
//     records its placement deferred, and once the plan's grid is the
//     first pass's, only the seconds it wrote otherwise are mended;
//   - anything else (a grid the first and last records do not give, many
//     records out of order): a second pass writes the records the plan
//     keeps, aside.
// A new data set is begun at once and removed again when the file makes
// none or cannot be read to its end; over a data set that is there, the
// file streams into channel files aside, which take the old ones' place
// only once they are whole (put_in_place, driver/output/set_writer.h).
// Either way the folder is left as converting the file whole leaves it,
// and the checks and the data set's name are told only once it is known
// how the data set ended. A file not streamed (too small, no record at
// an end, a part the stream cannot hold) is to be converted whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/output/file_outcome.h"
#include "driver/engine/format.h"
#include "driver/engine/grid.h"
#include "driver/platform/read_status.h"
#include "driver/engine/samples.h"
#include "driver/engine/set_status.h"
#include "driver/output/set_writer.h"

// A file_outcome, when the file streamed.
struct stream_outcome : file_outcome {
  // False: the file is to be read and written whole.
  bool streamed = false;
};

// Files of this size or more are streamed: their samples (about a
// quarter of the text) would take most of the read-ahead's budget
// (driver/engine/read_ahead.h), so no other file could be read beside them.
// Smaller ones are read ahead whole, side by side, while the one before
// is written, which a streamed file, written as it is read, cannot be.
inline constexpr std::uint64_t stream_min = std::uint64_t{32} << 20;
// The last file has no file behind it to be read while its data set is
// written: it is streamed from this size on (a day's file), so that its
// parts write side by side as they read instead of one thread writing
// after them all.
inline constexpr std::uint64_t stream_last_min = std::uint64_t{4} << 20;

// Converts the file at `path` into the data set of `target`, streamed,
// in `parts` parts (read_request::parts, at most `most_parts`, and
// beyond the first only those of `threads` free then, when given);
// `repair` reads and repairs it as repairing does (driver/engine/repair.h).
// `unchanged_only`: streamed only into a data set that is there and that
// converting the file leaves as it is, so that nothing is ever written;
// otherwise not streamed, nothing done.
stream_outcome stream_file_set(const std::string& path,
                               const logger_format& format,
                               const set_target& target, bool repair,
                               unsigned parts, unsigned most_parts,
                               thread_budget* threads = nullptr,
                               bool unchanged_only = false);
