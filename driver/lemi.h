// LEMI-424 text files: listing, reading, records and their columns.
//
// A line of a LEMI-424 file is a record when it splits into exactly 24
// white-space separated fields:
//
//   0..5   year month day hour minute second   kept as texts
//   6..14  Bx By Bz Te Tf Ex Ey Ex2 Ey2         read as numbers
//   16..20 height, latitude (2), longitude (2)  texts, first line only
//
//   lemi_columns cols;
//   if (!read_columns("/data/201905051200.TXT", cols)) ...;  // cannot open
//   cols.size();        // records
//   cols.hour[0];       // "12", a view into the column
//   cols.bx[0];         // 23466.574
//
// The fast input pass (read_columns, parse_lines) and the line-by-line
// functions (read, spliter) give the same records; the latter keep the
// logger's text model for callers and tests.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A sequence of texts kept back to back in one buffer. One day of records
// is 86,400 texts per time column; as separate strings each would cost a
// string object and often a heap block, several times the text itself.
class text_column {
 public:
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }

  std::string_view operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(chars_).substr(begin, ends_[i] - begin);
  }
  std::string_view front() const { return (*this)[0]; }
  std::string_view back() const { return (*this)[size() - 1]; }

  void push_back(std::string_view text) {
    chars_.append(text);
    ends_.push_back(chars_.size());
  }
  void reserve(std::size_t texts, std::size_t chars) {
    ends_.reserve(texts);
    chars_.reserve(chars);
  }
  void clear() {
    ends_.clear();
    chars_.clear();
  }

 private:
  std::string chars_;
  std::vector<std::size_t> ends_;
};

// The records of one file, column by column, in file order; every column
// has one entry per record.
struct lemi_columns {
  text_column year, month, day, hour, minute, second;
  std::vector<double> bx, by, bz, te, tf, ex, ey, ex2, ey2;
  // Fields 16..20 of the file's first line when that line is a record;
  // empty otherwise, whatever later lines hold.
  std::array<std::string, 5> position;

  std::size_t size() const { return bx.size(); }
};

// Fields of a record line.
inline constexpr std::size_t record_fields = 24;

// Splits `line` at white space into `out`, in order, and returns the
// number of fields stored. Stops when `out` is full, so a line with more
// fields than out.size() returns out.size(): pass one slot more than the
// count you test for.
std::size_t split_fields(std::string_view line, std::span<std::string_view> out);

// Appends the records of `text` (a whole file, lines ended by "\n"; a
// carriage return is white space) to `cols`. The first line gives
// `position` when it is a record. Anything is accepted: lines that are
// not records are skipped.
void parse_lines(std::string_view text, lemi_columns& cols);

// Reads the file at `path` in one piece and parses it into `cols` (which
// is cleared first). False when the file cannot be opened.
bool read_columns(const std::string& path, lemi_columns& cols);

// The names of the LEMI-424 text files in directory `dir`: regular files
// (a link counts by its target) whose name is longer than 15 characters
// and ends exactly in "TXT" or "txt", sorted in byte order. False when the
// directory cannot be listed (missing, not a directory, unreadable).
bool read_dir(const std::string& dir, std::vector<std::string>& names);

// The file's lines without their line feeds: a final line feed leaves a
// last, empty line, and an empty file is one empty line. A carriage
// return stays in its line. False when the file cannot be opened.
bool read(const char* path, std::vector<std::string>& lines);

// The white-space separated fields of `line`.
std::vector<std::string> spliter(std::string line);

// "day.month.year hour:minute:second", each text as given.
std::string to_dt_qvt(std::string year, std::string month, std::string day,
                      std::string hour, std::string minute,
                      std::string second);
