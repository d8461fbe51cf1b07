#include "driver/formats/lemi424/file_plan.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/formats/lemi424/lemi424.h"
#include "driver/formats/lemi424/record_time.h"
#include "driver/formats/lemi424/sample_sink.h"
#include "driver/engine/scan_file.h"
#include "driver/platform/platform.h"

namespace lemi424 {

namespace {

// A line's fields, as the scanner cuts them: the first record_fields kept,
// every one counted.
struct line_fields {
  std::array<std::string_view, record_fields> field;
  std::size_t count = 0;

  explicit line_fields(std::string_view line) {
    std::size_t i = 0;
    for (;;) {
      while (i < line.size() && is_space(line[i])) ++i;
      if (i == line.size()) return;
      const std::size_t b = i;
      while (i < line.size() && !is_space(line[i])) ++i;
      if (count < field.size()) field[count] = line.substr(b, i - b);
      ++count;
    }
  }
  bool dated() const {
    return record_time::of(field[0], field[1], field[2], field[3], field[4],
                           field[5]) >= 0;
  }
};

// The second field from a line's end: a record's fix. A file without a
// fix is searched to its end; its lines are refused on this alone.
std::string_view fix_of(std::string_view line) {
  std::size_t e = line.size();
  const auto spaces = [&] { while (e > 0 && is_space(line[e - 1])) --e; };
  const auto field = [&] { while (e > 0 && !is_space(line[e - 1])) --e; };
  spaces();
  field();
  spaces();
  const std::size_t end = e;
  field();
  return line.substr(e, end - e);
}

// The lines of the open file from its start, or from the line behind
// the one that holds byte begin - 1, one at a time; each(line) returns
// false to stop. It reads at positions where the system can, leaving the
// file where it was; elsewhere from the start after a rewind, and
// rewound again behind. False when the file cannot be read.
template <class Each>
bool each_line_read(std::FILE* file, std::uint64_t begin, Each each) {
  const bool positional = positional_reads();
  if (!positional) std::rewind(file);
  // A few lines at first: the layout is nearly always the first line's.
  std::vector<char> buf(std::size_t{1} << 12);
  std::size_t have = 0;
  std::uint64_t at = 0;        // the file offset of buf[0]
  std::uint64_t next = 0;      // of the next byte to read
  bool started = begin == 0;   // skipping the part before's last line
  // A line longer than any record the logger writes, however padded, is
  // passed over unread rather than held: a file of one endless line is
  // read in bounded memory.
  constexpr std::size_t longest_line = std::size_t{1} << 20;
  bool overlong = false;
  for (bool end = false; !end;) {
    if (have == buf.size() && buf.size() >= longest_line) {
      overlong = true;
      at += have;
      have = 0;
    }
    // A longer line, or a search through many: larger reads.
    if (have == buf.size() || buf.size() < (std::size_t{1} << 16))
      buf.resize(2 * buf.size());
    const std::size_t want = buf.size() - have;
    std::size_t got = 0;
    if (positional) {
      if (!read_at(file, buf.data() + have, want, next, got)) return false;
    } else {
      got = std::fread(buf.data() + have, 1, want, file);
      if (got == 0 && std::ferror(file) != 0) return false;
    }
    next += got;
    scanner::bytes_read.fetch_add(got, std::memory_order_relaxed);
    if (got == 0) {
      end = true;
      if (have == 0) break;
      if (have == buf.size()) buf.resize(have + 1);
      buf[have++] = '\n';  // the last line, without a line feed of its own
    } else {
      have += got;
    }
    std::size_t from = 0;
    while (const char* lf = static_cast<const char*>(
               std::memchr(buf.data() + from, '\n', have - from))) {
      const std::size_t stop = static_cast<std::size_t>(lf - buf.data());
      if (!started) {
        if (at + stop + 1 >= begin) started = true;
      } else if (!overlong && !each(std::string_view(buf.data() + from, stop - from))) {
        return true;
      }
      overlong = false;
      from = stop + 1;
    }
    std::memmove(buf.data(), buf.data() + from, have - from);
    have -= from;
    at += from;
  }
  return true;
}

template <class Each>
bool each_line(std::FILE* file, std::uint64_t begin, Each each) {
  const bool read = each_line_read(file, begin, each);
  if (!positional_reads()) std::rewind(file);
  return read;
}

}  // namespace

layout layout_of(std::FILE* file, bool repair) {
  layout l = layout::gps;
  each_line(file, 0, [&](std::string_view line) {
    const line_fields f(line);
    if ((f.count != record_fields && f.count != no_gps_fields) ||
        (repair && !f.dated()))
      return true;
    l = f.count == record_fields ? layout::gps : layout::no_gps;
    return false;
  });
  return l;
}

bool fixed_site(std::FILE* file, std::uint64_t begin, bool repair,
                std::size_t skip, site_position& site) {
  bool found = false;
  each_line(file, begin, [&](std::string_view line) {
    if (skip == 0 && !has_fix(fix_of(line))) return true;
    const line_fields f(line);
    if (f.count != record_fields || (repair && !f.dated())) return true;
    if (skip > 0) {
      --skip;
      return true;
    }
    if (!has_fix(f.field[fix_field])) return true;
    std::array<std::string_view, position_fields> p;
    for (std::size_t k = 0; k < position_fields; ++k)
      p[k] = f.field[first_position + k];
    site = site_of(p);
    site.fixed = true;
    found = true;
    return false;
  });
  return found;
}

}  // namespace lemi424
