// A large file converted straight into its data set: read in parts side
// by side, each part's records written to their grid seconds in the
// channel files as they are read, so that the memory held is a slice a
// part, never the file's samples.
//
//   stream_outcome o = stream_file_set(path, lemi424::descriptor, target, 0, 0);
//   if (!o.streamed) ...;   // read and write it whole, as any other file
//   o.progress.tell(progress);
//
// The grid is the one the whole file gives (driver/engine/grid.h): the file's
// first and last records are read first, and the data set is begun only
// when they make a grid. A file whose records, in file order, do not go
// to ever later grid seconds between those two (a record out of order,
// two on a second) is not streamed. A new data set is begun at once and
// removed again when the file is not streamed after all or cannot be read
// to its end; over a data set that is there, the file streams into
// channel files aside, which take the old ones' place only once it has
// streamed. Either way the folder is left as converting the file whole
// leaves it.
// A file not
// streamed is to be converted whole, which decides its grid and its
// messages as ever. The checks and the data set's name are told only once
// it is known how the data set ended.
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
// `repair` reads it as repairing does (driver/engine/repair.h), and a file the
// repair would change (strays, repeated seconds) is not streamed.
stream_outcome stream_file_set(const std::string& path,
                               const logger_format& format,
                               const set_target& target, bool repair,
                               unsigned parts, unsigned most_parts,
                               thread_budget* threads = nullptr);
