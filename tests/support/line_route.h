// The line-by-line route, the tests' reference for the converter's input
// pass: a LEMI-424 file as its lines, fields and records in the logger's
// own text model, column by column. A value field
// that is not wholly one decimal number is NaN in its column (a missing
// sample, as the fast route gives it); str2double itself reads the leading
// number, as always.
//
//   std::vector<std::string> lines;
//   read("/data/201905051200.TXT", lines);   // false: cannot be opened
//   spliter(lines[0]);                        // the 24 fields of a record
//   lemi_columns cols;
//   read_columns("/data/201905051200.TXT", cols);
//   cols.hour[0];                             // "12", a view into the column
//   cols.bx[0];                               // 23466.574
//   write_set(cols, "/out/", "S01", 3, "201905051200.TXT");
//
// The conversion itself reads a file straight into samples (the format's
// reader, driver/formats/lemi424/); this route must give the same records
// and the same data set, which tests and a fuzz target check.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/engine/format.h"
#include "driver/formats/lemi424/lemi424.h"
#include "driver/platform/read_status.h"
#include "driver/engine/samples.h"

// A sequence of short texts, one 4-byte slot each. One day of records is
// 86,400 texts per time column, nearly all of 2 or 4 characters: in the
// slot itself they cost 4 bytes a text and one memory access, where an end
// offset and the characters elsewhere cost twice that. Longer texts (any
// field can be) go to an overflow store that the slot indexes.
//
// Slot bytes b0..b3 (byte order, not a number, so any endianness works):
//   b3 < 4          a text of b3 characters in b0..
//   4 <= b3 < 0x80  a text of 4 characters b0..b3 (b3 a character >= 4)
//   b3 >= 0x80      overflow text number b0 | b1 << 8 | b2 << 16 |
//                   (b3 & 0x7F) << 24
class text_column {
 public:
  std::size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }

  // A view into the column: valid until the next push_back or clear.
  std::string_view operator[](std::size_t i) const {
    const char* const s = reinterpret_cast<const char*>(&slots_[i]);
    const auto b3 = static_cast<unsigned char>(s[3]);
    if (b3 < 4) return {s, b3};
    if (b3 < 0x80) return {s, 4};
    return long_text(s);
  }
  std::string_view front() const { return (*this)[0]; }
  std::string_view back() const { return (*this)[size() - 1]; }

  // A key of text i: texts i and j are equal when their keys are (equal
  // long texts may have different keys). One compare in place of a text
  // comparison for callers that look for repeats.
  std::uint32_t key(std::size_t i) const {
    std::uint32_t k;
    std::memcpy(&k, &slots_[i], sizeof k);
    return k;
  }

  void push_back(std::string_view text) {
    // The slot is built in a register and stored once: bytes stored one
    // by one and then read as a word would stall the store's forwarding.
    const std::size_t n = text.size();
    const auto byte = [&](std::size_t k) {
      return static_cast<unsigned char>(text[k]);
    };
    slot s;
    if (n == 4 && byte(3) >= 4 && byte(3) < 0x80) {
      std::memcpy(s.b, text.data(), 4);
    } else if (n == 2) {
      s = slot_of(byte(0), byte(1), 0, 2);
    } else if (n < 4) {
      // Unused bytes 0: a short text has one slot, so one key.
      s = slot_of(n > 0 ? byte(0) : 0, n > 1 ? byte(1) : 0,
                  n > 2 ? byte(2) : 0, static_cast<unsigned char>(n));
    } else {
      s = push_long(text);
    }
    slots_.push_back(s);
  }
  // `chars` is the room for texts that do not fit a slot; records have
  // none, so it is only a hint.
  void reserve(std::size_t texts, std::size_t chars) {
    slots_.reserve(texts);
    (void)chars;
  }
  // Makes the reserved room for up to `texts` texts resident at once
  // (a hint, see populate_storage, driver/resident.h).
  void populate(std::size_t texts);
  void clear() {
    slots_.clear();
    long_chars_.clear();
    long_ends_.clear();
  }

 private:
  struct slot {
    char b[4];
  };
  static_assert(sizeof(slot) == 4);
  // The slot of bytes b0..b3, made as one word.
  static slot slot_of(std::uint32_t b0, std::uint32_t b1, std::uint32_t b2,
                      std::uint32_t b3) {
    if constexpr (std::endian::native == std::endian::little)
      return std::bit_cast<slot>(b0 | b1 << 8 | b2 << 16 | b3 << 24);
    else
      return std::bit_cast<slot>(b3 | b2 << 8 | b1 << 16 | b0 << 24);
  }
  // The overflow store holds at most 2^31 texts, the slot's index range.
  slot push_long(std::string_view text);
  std::string_view long_text(const char* s) const;

  std::vector<slot> slots_;
  std::string long_chars_;
  std::vector<std::size_t> long_ends_;
};

// The records of one file, column by column, in file order; every column
// has one entry per record.
struct lemi_columns {
  text_column year, month, day, hour, minute, second;
  std::vector<double> bx, by, bz, te, tf, ex, ey, ex2, ey2;
  // Fields 15, 21, 22 and 23, the logger's quality fields: filled only
  // when asked for (quality), empty otherwise.
  std::vector<double> ubat, nsat, fix, tdiff;
  // Fields 16..20 of the file's first line when that line is a record;
  // empty otherwise, whatever later lines hold.
  std::array<std::string, 5> position;

  std::size_t size() const { return bx.size(); }
};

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
// The same, with the text handed to the scanner `chunk` bytes at a time
// (as the file reader does with its chunks): tests put lines and fields
// across chunk boundaries with it.
void parse_lines(std::string_view text, lemi_columns& cols,
                 std::size_t chunk, bool quality = false);

// Reads the file at `path` and parses it into `cols` (which is cleared
// first), the quality fields too when `quality`.
read_status read_columns(const std::string& path, lemi_columns& cols,
                         bool quality = false);

// The file's lines without their line feeds: a final line feed leaves a
// last, empty line, and an empty file is one empty line. A carriage
// return stays in its line. False when the file cannot be opened.
bool read(const char* path, std::vector<std::string>& lines);

// The white-space separated fields of `line`.
std::vector<std::string> spliter(std::string line);

// The records of `text` as the line-by-line functions see them: every
// line split with spliter, a value read with str2double where its field
// is wholly one number and NaN where it is not, the position from a
// first line that is a record; the quality fields too when asked. The
// input pass must give the same columns.
lemi_columns columns_by_lines(std::string_view text, bool quality = false);

// "day.month.year hour:minute:second", each text as given.
std::string to_dt_qvt(std::string year, std::string month, std::string day,
                      std::string hour, std::string minute,
                      std::string second);

// The samples of `cols` for `channels` (rows of the LEMI-424 channel
// table): each record's time as lemi424::record_time::of gives it, each
// value in its stored form.
file_samples to_samples(const lemi_columns& cols,
                        const channel_list& channels);
// The same for the first `channels` rows of the channel table.
file_samples to_samples(const lemi_columns& cols, int channels);

// The data set of the listed file `name` as mtconv writes a file on its
// own, its console texts on std::cout and std::cerr: the exit status.
int write_set(const file_samples& samples, const std::string& out_dir,
              const std::string& station, int cmp, const std::string& name);
// The same of to_samples(cols, ...): the same console text, data set and
// status.
int write_set(const lemi_columns& cols, const std::string& out_dir,
              const std::string& station, int cmp, const std::string& name);

// The converter's reader of the LEMI-424 format, as tests call it: the
// records of the file at `path` as samples of `channels` (1: in one
// piece, 0: as the converter reads it).
read_status read_samples(const std::string& path, file_samples& samples,
                         const channel_list& channels, unsigned parts = 0);
// The same for the first samples.channels() rows of the channel table.
read_status read_samples(const std::string& path, file_samples& samples);
read_status read_samples(const std::string& path, file_samples& samples,
                         unsigned parts);
// The records of `text` (a whole file, lines ended by "\n"; a carriage
// return is white space) appended to `samples` by the converter's sink,
// handed to the scanner `chunk` bytes at a time (tests put lines and
// fields across chunk boundaries with it).
void parse_lines(std::string_view text, file_samples& samples,
                 const channel_list& channels, std::size_t chunk);
void parse_lines(std::string_view text, file_samples& samples,
                 std::size_t chunk);

// The names of the LEMI-424 files of `dir` as the converter lists them;
// false when the directory cannot be listed.
bool read_dir(const std::string& dir, std::vector<std::string>& names);

// The whole file at `path`.
read_status read_all(const std::string& path, std::string& text);
// A read status in words, for messages.
const char* read_status_text(read_status s);
