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
// logger's text model for callers and tests. The conversion itself reads
// a file into samples (read_samples, driver/samples.h): the same records,
// held as the output pass needs them.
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
  // (a hint, see populate_storage).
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

// Makes the memory pages wholly inside [from, to), reserved but not yet
// written, resident in one system call where the system offers one, in
// place of a page fault per page; otherwise does nothing.
void populate_storage(const void* from, const void* to);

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
// The same, with the text handed to the parser `chunk` bytes at a time
// (as the file reader does with its chunks): tests put lines and fields
// across chunk boundaries with it.
void parse_lines(std::string_view text, lemi_columns& cols,
                 std::size_t chunk);

// Reads the file at `path` and parses it into `cols` (which is cleared
// first). False when the file cannot be opened or read to its end.
bool read_columns(const std::string& path, lemi_columns& cols);

// The same records as samples (driver/samples.h) of the channels that
// `samples` keeps: the conversion's input pass, which holds neither the
// time texts nor the values of channels it does not write.
// Large files are read in parts side by side, on machines with the
// processors for it.
class lemi_samples;
bool read_samples(const std::string& path, lemi_samples& samples);
// The same, read in `parts` parts (1: in one piece) whatever the file's
// size; where parts cannot be read side by side, in one.
bool read_samples(const std::string& path, lemi_samples& samples,
                  unsigned parts);
void parse_lines(std::string_view text, lemi_samples& samples,
                 std::size_t chunk);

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
