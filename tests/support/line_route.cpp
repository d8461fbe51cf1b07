/*
 * Turns LEMI-424 text into columns in two ways: through the converter's scanner with column_sink,
 * and by a plain split into lines and fields in columns_by_lines. to_samples makes samples from
 * such columns, and write_set passes samples on to the converter's set writer. The read_samples
 * functions and the parse_lines overloads for samples use the converter's own reader and sink
 * instead, so the results of the routes can be compared. The scanner sink and to_samples both find
 * value columns through column_of_row, whose order must stay that of the channel table.
 */
#include "tests/support/line_route.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "driver/formats/lemi424/record_time.h"
#include "driver/formats/lemi424/sample_sink.h"
#include "driver/engine/files.h"
#include "driver/engine/grid.h"
#include "driver/conversion/messages.h"
#include "driver/platform/platform.h"
#include "driver/engine/scan_file.h"
#include "driver/engine/scanner.h"
#include "driver/output/set_writer.h"
#include "driver/engine/text.h"
#include "tests/support/numbers.h"

namespace {

// The value column of each row of the channel table.
constexpr std::array<std::vector<double> lemi_columns::*,
                     std::size(lemi424::channel_table)>
    column_of_row = {&lemi_columns::bx,   &lemi_columns::by,
                     &lemi_columns::bz,   &lemi_columns::ex,
                     &lemi_columns::ey,   &lemi_columns::ex2,
                     &lemi_columns::ey2,  &lemi_columns::te,
                     &lemi_columns::tf,   &lemi_columns::ubat,
                     &lemi_columns::nsat, &lemi_columns::fix,
                     &lemi_columns::tdiff};

// The value column of the record field a channel comes from.
std::vector<double> lemi_columns::*column_of(const channel_row& c) {
  // The match is by record field, so a channel's place in its own list does not matter. A field
  // outside the table gives a null member pointer, so to_samples needs channels taken from the
  // table.
  for (std::size_t r = 0; r < std::size(lemi424::channel_table); ++r)
    if (lemi424::channel_table[r].field == c.field) return column_of_row[r];
  return nullptr;
}

// The field that starts at or after p, with p moved behind it; an empty
// view (and p == end) when only white space is left.
std::string_view next_field(const char*& p, const char* end) {
  while (p != end && is_space(*p)) ++p;
  // With only white space left, p is already at end here and the view is empty, which split_fields
  // and spliter take as their stop sign.
  const char* const begin = p;
  while (p != end && !is_space(*p)) ++p;
  return {begin, static_cast<std::size_t>(p - begin)};
}

// The record field of every row of the channel table.
constexpr auto all_fields =
    lemi424::first_channels(std::size(lemi424::channel_table)).fields();

// Outside a template: g++ 12 fails on the value-initialised aggregate
// inside one.
void clear(lemi_columns& cols) { cols = lemi_columns{}; }

// The scanner's records into the columns: every field of them, the
// quality fields with the quality format.
template <class Format>
struct column_sink {
  using format = Format;

  // The caller's columns, not a copy: they must outlive the sink, and records are appended to what
  // they already hold.
  lemi_columns& cols;

  // Every number field the format reads, in the channel table's order.
  std::span<const std::size_t> number_fields() const {
    // A prefix is enough because the quality rows come last in the table. The order matters:
    // number j of a record goes to column_of_row[j] in take.
    return std::span<const std::size_t>(all_fields).first(format::numbers);
  }

  template <class Record>
  void take(const Record& r) {
    // push_back copies the characters into the column, so the column does not refer to the record
    // after this call.
    cols.year.push_back(r.text(0));
    cols.month.push_back(r.text(1));
    cols.day.push_back(r.text(2));
    cols.hour.push_back(r.text(3));
    cols.minute.push_back(r.text(4));
    cols.second.push_back(r.text(5));
    // One push per column and record keeps the columns equally long; lemi_columns::size() relies
    // on it, as it looks at bx alone.
    for (std::size_t j = 0; j < format::numbers; ++j)
      (cols.*column_of_row[j]).push_back(r.number(j));
  }
  template <class Record>
  void first_line(const Record& r) {
    // Assigned, not appended: a second text parsed into the same columns can replace the position
    // while its records are added to the earlier ones.
    for (std::size_t k = 0; k < lemi424::position_fields; ++k)
      cols.position[k] = r.text(lemi424::first_position + k);
  }
  std::size_t size() const { return cols.size(); }
  void reserve(std::size_t records) {
    // `records` is an addition, while vector::reserve wants a total: 100 records held and 50
    // announced ask for room for 150.
    const std::size_t want = cols.size() + records;
    for (text_column* c : time_columns()) c->reserve(want, 0);
    for (std::size_t j = 0; j < format::numbers; ++j)
      (cols.*column_of_row[j]).reserve(want);
  }
  void populate(std::size_t records) {
    for (text_column* c : time_columns()) c->populate(records);
    for (std::size_t j = 0; j < format::numbers; ++j) {
      std::vector<double>& v = cols.*column_of_row[j];
      // Here `records` is a total. The end is capped at the capacity and raised to at least the
      // size, so the range stays inside the reserved storage and cannot run backwards: with size
      // 10 and capacity 100, 500 records give 10 to 100, and 5 records give an empty range.
      populate_storage(v.data() + v.size(),
                       v.data() + std::max(v.size(),
                                           std::min(records, v.capacity())));
    }
  }
  void not_record() {}  // the columns keep records only
  void reset() { clear(cols); }

 private:
  std::array<text_column*, 6> time_columns() {
    return {&cols.year, &cols.month, &cols.day,
            &cols.hour, &cols.minute, &cols.second};
  }
};

template <class Format>
read_status read_columns_as(const std::string& path, lemi_columns& cols) {
  std::FILE* file;
  if (const read_status s = open_regular(path, file); s != read_status::ok)
    return s;
  // setvbuf has to come before the first read from the stream.
  std::setvbuf(file, nullptr, _IONBF, 0);  // as the converter reads
  std::uint64_t size = 0;
  // An unknown size is no error: the flag goes to read_stream beside the size, and the file is
  // read all the same.
  const bool size_known = file_size(file, size);
  column_sink<Format> sink{cols};
  const bool ok = scanner::read_stream(file, size, size_known, sink);
  std::fclose(file);
  return ok ? read_status::ok : read_status::read_failed;
}

// Whether a quality channel is among the channels.
bool has_quality(const channel_list& channels) {
  // channel() counts from 1. The component fields start at first_value and the quality fields lie
  // behind them, so one comparison of field numbers tells them apart.
  for (int k = 1; k <= channels.size; ++k)
    if (channels.channel(k).field >=
        lemi424::first_value + lemi424::component_rows)
      return true;
  return false;
}

}  // namespace

text_column::slot text_column::push_long(std::string_view text) {
  const std::size_t index = long_ends_.size();
  // The top bit of b3 marks a long text, which leaves 31 bits for the index. The check comes
  // before the store is changed, so a throw leaves the column as it was.
  if (index >= (std::size_t{1} << 31))
    throw std::length_error("text_column: too many long texts");
  // Texts are stored without gaps, so an end offset for each is enough: a text begins where the
  // one before it ends.
  long_chars_.append(text);
  long_ends_.push_back(long_chars_.size());
  slot s;
  // Index 300 (0x12C) is stored as b0 = 0x2C, b1 = 0x01, b2 = 0 and b3 = 0x80.
  s.b[0] = static_cast<char>(index & 0xFF);
  s.b[1] = static_cast<char>((index >> 8) & 0xFF);
  s.b[2] = static_cast<char>((index >> 16) & 0xFF);
  s.b[3] = static_cast<char>(0x80 | (index >> 24));
  return s;
}

std::string_view text_column::long_text(const char* s) const {
  // Where char is signed, a byte of 0x80 or more would widen to a huge size_t and spoil the index;
  // the step through unsigned char prevents that.
  const auto byte = [s](int k) {
    return static_cast<std::size_t>(static_cast<unsigned char>(s[k]));
  };
  const std::size_t index =
      byte(0) | byte(1) << 8 | byte(2) << 16 | (byte(3) & 0x7F) << 24;
  // After the long texts "abcde" and "123456" the ends are 5 and 11, so index 1 begins at 5 and is
  // 6 characters long.
  const std::size_t begin = index == 0 ? 0 : long_ends_[index - 1];
  return std::string_view(long_chars_).substr(begin,
                                              long_ends_[index] - begin);
}

void text_column::populate(std::size_t texts) {
  // Capped at the capacity, so too large a hint does not reach past the reserved slots.
  const std::size_t n = std::min(texts, slots_.capacity());
  populate_storage(slots_.data() + slots_.size(),
                   slots_.data() + std::max(slots_.size(), n));
}

std::size_t split_fields(std::string_view line,
                         std::span<std::string_view> out) {
  // The views put into `out` point into the characters of `line` and are valid as long as those
  // are.
  const char* p = line.data();
  const char* const end = p + line.size();
  std::size_t n = 0;
  while (n < out.size()) {
    const std::string_view f = next_field(p, end);
    if (f.empty()) break;
    out[n++] = f;
  }
  return n;
}

void parse_lines(std::string_view text, lemi_columns& cols) {
  parse_lines(text, cols, scanner::chunk_bytes);
}

void parse_lines(std::string_view text, lemi_columns& cols,
                 std::size_t chunk, bool quality) {
  // The format is a template argument, so the run-time flag has to choose between two sink types
  // here.
  if (quality) {
    column_sink<lemi424::quality_format> sink{cols};
    scanner::parse_text(text, sink, chunk);
  } else {
    column_sink<lemi424::format> sink{cols};
    scanner::parse_text(text, sink, chunk);
  }
}

read_status read_columns(const std::string& path, lemi_columns& cols,
                         bool quality) {
  // Cleared before the file is opened, so a failed open leaves empty columns and not those of an
  // earlier file.
  cols = lemi_columns{};
  return quality ? read_columns_as<lemi424::quality_format>(path, cols)
                 : read_columns_as<lemi424::format>(path, cols);
}

bool read(const char* path, std::vector<std::string>& lines) {
  lines.clear();
  std::string text;
  // A read error part way also gives false, with `lines` empty.
  if (read_all(path, text) != read_status::ok) return false;
  for (std::size_t begin = 0;;) {
    // find gives npos, the largest size_t, when no line feed is left, and min turns that into the
    // end of the text. "a\nb\n" gives "a", "b" and an empty last line.
    const std::size_t end = std::min(text.find('\n', begin), text.size());
    lines.emplace_back(text, begin, end - begin);
    if (end == text.size()) break;
    begin = end + 1;
  }
  return true;
}

std::vector<std::string> spliter(std::string line) {
  std::vector<std::string> fields;
  const char* p = line.data();
  const char* const end = p + line.size();
  // The fields are copied into strings because `line` is this function's own copy and ends with
  // the call. Their number has no limit, unlike in split_fields.
  for (std::string_view f = next_field(p, end); !f.empty();
       f = next_field(p, end))
    fields.emplace_back(f);
  return fields;
}

std::string to_dt_qvt(std::string year, std::string month, std::string day,
                      std::string hour, std::string minute,
                      std::string second) {
  return lemi424::record_time::date_text(year, month, day, hour, minute,
                                         second);
}

file_samples to_samples(const lemi_columns& cols,
                        const channel_list& channels) {
  file_samples s(channels.size);
  std::array<std::string_view, lemi424::position_fields> position;
  for (std::size_t k = 0; k < position.size(); ++k) position[k] = cols.position[k];
  s.site = lemi424::site_of(position);
  s.reserve(cols.size());
  lemi424::record_time::clock clock;
  // Room for max_channels values, so channels.size must not be larger.
  double values[max_channels];
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const std::int64_t t = clock(cols.year[i], cols.month[i], cols.day[i],
                                 cols.hour[i], cols.minute[i], cols.second[i]);
    // channel() counts from 1 and values from 0, hence k + 1. Each column used must hold an entry
    // for record i: quality channels need columns that were parsed with `quality`.
    for (int k = 0; k < channels.size; ++k)
      values[k] = (cols.*column_of(channels.channel(k + 1)))[i];
    s.push_back(t, values);
  }
  return s;
}

file_samples to_samples(const lemi_columns& cols, int channels) {
  return to_samples(cols, lemi424::first_channels(static_cast<std::size_t>(channels)));
}

int write_set(const file_samples& samples, const std::string& out_dir,
              const std::string& station, int cmp, const std::string& name) {
  console c(std::cout, std::cerr);
  const logger_format& f = lemi424::descriptor;
  // Plain concatenation: out_dir must bring its own final separator, as "/out/" does.
  const std::string base = out_dir + station + "_" + f.set_name(name);
  // Any other cmp is refused before it reaches f.channels, and nothing is written.
  if (cmp < 0 || cmp > 3) return report(c, set_status::missing_channels, base);
  console_progress progress(c);
  const set_target target{base, station, &f, f.channels(cmp, false)};
  return report(c, write_file_set(samples, target, progress), base);
}

int write_set(const lemi_columns& cols, const std::string& out_dir,
              const std::string& station, int cmp, const std::string& name) {
  // channels_of_option is indexed with 0 to 3 only. For any other cmp one channel will do, since
  // the overload called below refuses that cmp anyway.
  const int channels =
      cmp >= 0 && cmp <= 3 ? lemi424::channels_of_option[cmp] : 1;
  return write_set(to_samples(cols, channels), out_dir, station, cmp, name);
}

read_status read_samples(const std::string& path, file_samples& samples,
                         const channel_list& channels, unsigned parts) {
  read_request request;
  request.parts = parts;
  return lemi424::descriptor.read(path, channels, samples, request);
}

read_status read_samples(const std::string& path, file_samples& samples) {
  // The rows follow from the channel count `samples` was made with, so it must be constructed for
  // the wanted channels beforehand.
  return read_samples(path, samples,
                      lemi424::first_channels(static_cast<std::size_t>(samples.channels())), 0);
}

read_status read_samples(const std::string& path, file_samples& samples,
                         unsigned parts) {
  // 0 would leave the division to the reader, so it is raised to 1, which reads in one piece.
  return read_samples(path, samples,
                      lemi424::first_channels(static_cast<std::size_t>(samples.channels())),
                      std::max(parts, 1u));
}

void parse_lines(std::string_view text, file_samples& samples,
                 const channel_list& channels, std::size_t chunk) {
  // A single quality channel is enough to need the longer format; the plain one does not read
  // those fields.
  if (has_quality(channels)) {
    lemi424::sample_sink<lemi424::quality_format> sink{samples, channels};
    scanner::parse_text(text, sink, chunk);
  } else {
    lemi424::sample_sink<lemi424::format> sink{samples, channels};
    scanner::parse_text(text, sink, chunk);
  }
}

void parse_lines(std::string_view text, file_samples& samples,
                 std::size_t chunk) {
  parse_lines(text, samples,
              lemi424::first_channels(static_cast<std::size_t>(samples.channels())), chunk);
}

bool read_dir(const std::string& dir, std::vector<std::string>& names) {
  // With this one descriptor in the list, files of other formats are not asked for.
  const logger_format* const formats[] = {&lemi424::descriptor};
  std::vector<listed_file> files;
  const bool listed = list_files(dir, formats, files);
  // Earlier names are dropped even when the listing fails, so the result must be checked before an
  // empty list is taken for an empty directory.
  names.clear();
  for (const listed_file& f : files) names.push_back(f.name);
  return listed;
}

read_status read_all(const std::string& path, std::string& text) {
  std::FILE* file;
  if (const read_status s = open_regular(path, file); s != read_status::ok)
    return s;
  // Reached after a successful open; when the open fails, `text` keeps its old content.
  text.clear();
  char chunk[1 << 16];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    text.append(chunk, got);
  // fread returns 0 both at the end of the file and on an error. ferror tells the two apart and
  // must be asked before fclose.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return failed ? read_status::read_failed : read_status::ok;
}

const char* read_status_text(read_status s) {
  switch (s) {
    case read_status::ok: return "read";
    case read_status::open_failed: return "cannot be opened";
    case read_status::not_regular: return "not a regular file";
    case read_status::read_failed: return "cannot be read to its end";
  }
  // Reached for a value that is none of the enumerators. Without a default label, compilers can
  // warn when an enumerator has no case.
  return "unknown read status";
}

lemi_columns columns_by_lines(std::string_view text, bool quality) {
  lemi_columns c;
  std::size_t index = 0, begin = 0;
  // `index` counts lines, not records: after a heading line the first record has index 1, and the
  // position stays empty.
  for (;; ++index) {
    const std::size_t end = std::min(text.find('\n', begin), text.size());
    const std::vector<std::string> f = spliter(std::string(text.substr(begin, end - begin)));
    // Exactly 24 fields make a record. The empty line behind a final line feed has none and is
    // skipped here.
    if (f.size() == 24) {
      text_column* times[] = {&c.year, &c.month,  &c.day,
                              &c.hour, &c.minute, &c.second};
      for (int k = 0; k < 6; ++k) times[k]->push_back(f[k]);
      // Record order, which differs from the channel table's: te and tf, fields 9 and 10, come
      // before ex.
      std::vector<double>* values[] = {&c.bx, &c.by, &c.bz, &c.te, &c.tf,
                                       &c.ex, &c.ey, &c.ex2, &c.ey2};
      const auto value = [&](std::size_t k) {
        // str2double alone would read "12.5x" as 12.5; the check of the whole field makes it NaN.
        return is_decimal_number(f[k]) ? str2double(f[k])
                                       : std::numeric_limits<double>::quiet_NaN();
      };
      for (int k = 0; k < 9; ++k) values[k]->push_back(value(6 + k));
      if (quality) {
        c.ubat.push_back(value(15));
        c.nsat.push_back(value(21));
        c.fix.push_back(value(22));
        c.tdiff.push_back(value(23));
      }
      if (index == 0)
        for (int k = 0; k < 5; ++k) c.position[k] = f[16 + k];
    }
    // Tested after the line is handled, so a last record without a line feed still counts.
    if (end == text.size()) break;
    begin = end + 1;
  }
  return c;
}
