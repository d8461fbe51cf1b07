// A logger format: what the converter must know of one logger's files, in
// one descriptor. Everything else of the driver (listing, reading ahead,
// the grid, runs, the writer, the console) is the same for every format
// and takes the descriptor.
//
//   const logger_format& f = *formats[0];          // the LEMI-424 row
//   f.takes("201905051200.TXT");                   // true: one of its files
//   f.set_name("201905051200.TXT");                // "201905051200"
//   const channel_list c = f.channels(3, false);   // Bx ... Tf
//   file_samples s(c.size);
//   f.read("/data/201905051200.TXT", c, s, {});    // read_status::ok
//
// A format lives in a folder of its own under driver/formats/ and is one
// row of the format table (driver/formats/table.h); tests run the
// converter on tables of their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "driver/platform/read_status.h"

class file_samples;
class sample_stream;

// The most channels a conversion writes, whatever the format: a record's
// values are held in arrays of this size. Each format checks its channel
// table against it where the table is defined.
inline constexpr int max_channels = 16;

// A channel the converter can write: its name and unit in the header, and
// the record field it comes from.
struct channel_row {
  const char* name = "";
  const char* unit = "";
  std::size_t field = 0;
};

// The channels of a conversion, in channel order: channel k is row[k - 1].
struct channel_list {
  std::array<channel_row, max_channels> row{};
  int size = 0;

  const channel_row& channel(int k) const {
    return row[static_cast<std::size_t>(k - 1)];
  }
  // Appends a channel; false when the list is full.
  constexpr bool add(const channel_row& r) {
    if (size >= max_channels) return false;
    row[static_cast<std::size_t>(size++)] = r;
    return true;
  }
  // The record field of each channel, in channel order.
  constexpr std::array<std::size_t, max_channels> fields() const {
    std::array<std::size_t, max_channels> f{};
    for (int k = 0; k < size; ++k)
      f[static_cast<std::size_t>(k)] = row[static_cast<std::size_t>(k)].field;
    return f;
  }
  // The first n rows of `table`.
  static constexpr channel_list first(std::span<const channel_row> table,
                                      std::size_t n) {
    channel_list l;
    for (std::size_t k = 0; k < n && k < table.size(); ++k) l.add(table[k]);
    return l;
  }
};

// How a file is to be read.
class thread_budget;

struct read_request {
  // 1 reads the file in one piece, more in as many parts side by side, 0
  // as suits the file and the machine.
  unsigned parts = 0;
  // With parts 0: at most this many parts (0: one a usable processor).
  unsigned most_parts = 0;
  // A record is a line whose time is a date; every other line that is not
  // blank is counted (read_counts, driver/engine/samples.h), and the site is
  // that of the valid record number `site_record` (0: the first) rather
  // than of the first line.
  bool repair = false;
  std::size_t site_record = 0;
  // Non-null: the records are handed on to it slice by slice as they are
  // read (driver/engine/sample_stream.h), and the samples keep only the site and
  // the counts.
  sample_stream* stream = nullptr;
  // Non-null: the parts beyond the first are only those of its threads
  // that are free when the file is begun (driver/engine/thread_budget.h).
  thread_budget* threads = nullptr;
  // Only the lines that begin in [begin, end) of the file, in one piece
  // (where the system reads at a position; the whole file elsewhere).
  std::uint64_t begin = 0;
  std::uint64_t end = UINT64_MAX;
};

// The console texts that speak of the format's files.
struct format_texts {
  // The usage text: the command line's operands in the format's terms,
  // the components option's channels among them.
  const char* usage;
  // The input folder operand is empty.
  const char* empty_input_dir;
  // A listed file that cannot be read.
  const char* unreadable_file;
  // The input folder cannot be listed; its path follows.
  const char* unlistable_folder;
  // The input folder holds none of the format's files; its path follows.
  const char* no_files;
};

struct logger_format {
  const char* name;
  // Whether a directory entry of this name is one of the format's files.
  bool (*takes)(std::string_view file_name);
  // The name a data set takes from the file it starts with, behind the
  // station and "_".
  std::string (*set_name)(std::string_view file_name);
  // The channels of components option 0..3, with the logger's quality
  // channels behind them when `quality`.
  channel_list (*channels)(int components, bool quality);
  // Reads the file at `path` into `samples` (cleared first, made to hold
  // channels.size channels): each record's time and the values of the
  // channels, the site's position, and what else it found (read_counts).
  read_status (*read)(const std::string& path, const channel_list& channels,
                      file_samples& samples, const read_request& request);
  // The header comment of every data set made from the format's files.
  const char* comment;
  format_texts texts;
};

// The formats a run knows, in the order they are asked whether they take
// a file: the first that does reads it.
using format_table = std::span<const logger_format* const>;
