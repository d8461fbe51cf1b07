#include "driver/lemi.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "driver/text.h"

namespace fs = std::filesystem;

namespace {

// The field that starts at or after p, with p moved behind it; an empty
// view (and p == end) when only white space is left.
std::string_view next_field(const char*& p, const char* end) {
  while (p != end && is_space(*p)) ++p;
  const char* const begin = p;
  while (p != end && !is_space(*p)) ++p;
  return {begin, static_cast<std::size_t>(p - begin)};
}

// Opens `path` for reading in binary when it is a regular file, else
// null. A FIFO would block the open until someone writes to it and a
// device such as /dev/zero never ends, so neither is read. On POSIX the
// test is made on the opened file itself, so a name that is swapped for
// something else after the listing is caught too.
std::FILE* open_regular(const std::string& path) {
#ifdef _WIN32
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return nullptr;
  return std::fopen(path.c_str(), "rb");
#else
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) ::close(fd);
  return file;
#endif
}

// Reads the whole file into `text`; false when it cannot be opened or
// read to its end.
bool read_all(const std::string& path, std::string& text) {
  std::FILE* file = open_regular(path);
  if (file == nullptr) return false;
  text.clear();
  char chunk[1 << 16];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    text.append(chunk, got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return !failed;
}

// A directory entry's name as a narrow text, or nothing when it has none.
std::optional<std::string> narrow_name(const fs::path& file) {
#ifdef _WIN32
  // Converting a wide name that the code page cannot hold throws; such a
  // name cannot be opened through the narrow path text either, so skip it.
  std::string r;
  for (const wchar_t c : file.native()) {
    if (c >= 0x80) return std::nullopt;
    r += static_cast<char>(c);
  }
  return r;
#else
  return file.native();
#endif
}

bool lemi_name(std::string_view name) {
  return name.size() > 15 && (name.ends_with("TXT") || name.ends_with("txt"));
}

}  // namespace

std::size_t split_fields(std::string_view line,
                         std::span<std::string_view> out) {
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

namespace {

// Character classes of the record scanner. The line feed is white space
// but also ends the line, so it has a class of its own.
enum : unsigned char { field_char = 0, blank_char = 1, line_feed = 2 };

constexpr std::array<unsigned char, 256> char_classes() {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = is_space(static_cast<char>(c)) ? blank_char : field_char;
  t['\n'] = line_feed;
  return t;
}
constexpr std::array<unsigned char, 256> char_class = char_classes();

// The fields of the line that starts at p, whose end is marked by a line
// feed (a sentinel: every buffer handed in ends in one). Records have 24
// fields; the 25th slot only tells that there are more.
struct line_fields {
  std::array<std::string_view, record_fields + 1> f;
  std::size_t count = 0;  // all fields of the line, also beyond the slots
};

// Scans one line and returns the position behind its line feed. Each
// byte is looked at once, with one table lookup and no end check: the
// line feed stops both loops.
const char* scan_line(const char* p, line_fields& out) {
  out.count = 0;
  for (;;) {
    unsigned char k;
    while ((k = char_class[static_cast<unsigned char>(*p)]) == blank_char) ++p;
    if (k == line_feed) return p + 1;
    const char* const begin = p;
    while (char_class[static_cast<unsigned char>(*p)] == field_char) ++p;
    if (out.count < out.f.size())
      out.f[out.count] = {begin, static_cast<std::size_t>(p - begin)};
    ++out.count;
  }
}

void reserve_for(lemi_columns& cols, std::size_t records) {
  const std::size_t want = cols.size() + records;
  for (text_column* c : {&cols.month, &cols.day, &cols.hour, &cols.minute,
                         &cols.second})
    c->reserve(want, want * 2);
  cols.year.reserve(want, want * 4);
  for (std::vector<double>* v : {&cols.bx, &cols.by, &cols.bz, &cols.te,
                                 &cols.tf, &cols.ex, &cols.ey, &cols.ex2,
                                 &cols.ey2})
    v->reserve(want);
}

// The number of field f of a scanned line: the byte behind every field is
// white space in the same buffer.
double number(std::string_view f) {
  return to_double_delimited(f.data(), f.data() + f.size());
}

// Appends the line's record to the columns when it is one. `first` is
// true for the file's first line, which alone gives the position.
void take_record(const line_fields& l, bool first, lemi_columns& cols) {
  if (l.count != record_fields) return;
  const auto& f = l.f;
  cols.year.push_back(f[0]);
  cols.month.push_back(f[1]);
  cols.day.push_back(f[2]);
  cols.hour.push_back(f[3]);
  cols.minute.push_back(f[4]);
  cols.second.push_back(f[5]);
  cols.bx.push_back(number(f[6]));
  cols.by.push_back(number(f[7]));
  cols.bz.push_back(number(f[8]));
  cols.te.push_back(number(f[9]));
  cols.tf.push_back(number(f[10]));
  cols.ex.push_back(number(f[11]));
  cols.ey.push_back(number(f[12]));
  cols.ex2.push_back(number(f[13]));
  cols.ey2.push_back(number(f[14]));
  if (first)
    for (std::size_t k = 0; k < cols.position.size(); ++k)
      cols.position[k] = f[16 + k];
}

// Parses the whole lines of [p, end), which ends in a line feed.
void take_lines(const char* p, const char* end, bool& first,
                lemi_columns& cols) {
  line_fields l;
  while (p != end) {
    p = scan_line(p, l);
    take_record(l, first, cols);
    first = false;
  }
}

// Position of the last line feed in [p, end), or null.
const char* last_line_feed(const char* p, const char* end) {
  while (end != p)
    if (*--end == '\n') return end;
  return nullptr;
}

// A file read in chunks into one reused buffer: a day of records is
// parsed without ever holding the whole file, so the only memory that
// grows with the file is the columns themselves. A line cut by a chunk
// boundary waits in `partial` until its end arrives.
class chunk_parser {
 public:
  explicit chunk_parser(lemi_columns& cols) : cols_(cols) {}

  void feed(const char* p, std::size_t n) {
    const char* const end = p + n;
    if (!partial_.empty()) {
      const void* lf = std::memchr(p, '\n', n);
      if (lf == nullptr) {
        partial_.append(p, n);
        return;
      }
      const char* const after = static_cast<const char*>(lf) + 1;
      partial_.append(p, after);
      take_lines(partial_.data(), partial_.data() + partial_.size(), first_,
                 cols_);
      partial_.clear();
      p = after;
    }
    const char* const lf = last_line_feed(p, end);
    if (lf != nullptr) {
      take_lines(p, lf + 1, first_, cols_);
      p = lf + 1;
    }
    partial_.assign(p, end);
  }

  // The last line, which has no line feed of its own.
  void finish() {
    partial_ += '\n';
    take_lines(partial_.data(), partial_.data() + partial_.size(), first_,
               cols_);
    partial_.clear();
  }

 private:
  lemi_columns& cols_;
  std::string partial_;
  bool first_ = true;
};

// Chunk size of the reader: large enough that a read costs little per
// byte, small enough to stay in the processor's cache while it is parsed.
constexpr std::size_t chunk_bytes = 1 << 18;

// The fewest bytes a record can take: 24 one-character fields and 23
// separators, and its line feed.
constexpr std::size_t min_record_bytes = 48;

}  // namespace

void parse_lines(std::string_view text, lemi_columns& cols) {
  // Reserving for the most records the text can hold costs only address
  // space: what is never written never becomes resident.
  reserve_for(cols, text.size() / min_record_bytes + 1);
  chunk_parser parser(cols);
  parser.feed(text.data(), text.size());
  parser.finish();
}

bool read_columns(const std::string& path, lemi_columns& cols) {
  cols = lemi_columns{};
  std::FILE* file = open_regular(path);
  if (file == nullptr) return false;
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (!ec) reserve_for(cols, static_cast<std::size_t>(size / min_record_bytes + 1));

  std::setvbuf(file, nullptr, _IONBF, 0);  // the chunks are the buffer
  const auto chunk = std::make_unique_for_overwrite<char[]>(chunk_bytes);
  chunk_parser parser(cols);
  std::size_t got;
  while ((got = std::fread(chunk.get(), 1, chunk_bytes, file)) > 0)
    parser.feed(chunk.get(), got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    // A file that cannot be read to its end is not taken half.
    cols = lemi_columns{};
    return false;
  }
  parser.finish();
  return true;
}

bool read_dir(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), last; !ec && it != last;
       it.increment(ec)) {
    const std::optional<std::string> name = narrow_name(it->path().filename());
    if (!name || !lemi_name(*name)) continue;
    std::error_code type_ec;
    if (it->is_regular_file(type_ec)) names.push_back(*name);
  }
  if (ec) {
    names.clear();
    return false;
  }
  // std::string compares as unsigned bytes: the same order on every
  // system, whatever order the directory lists in.
  std::sort(names.begin(), names.end());
  return true;
}

bool read(const char* path, std::vector<std::string>& lines) {
  lines.clear();
  std::string text;
  if (!read_all(path, text)) return false;
  for (std::size_t begin = 0;;) {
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
  for (std::string_view f = next_field(p, end); !f.empty();
       f = next_field(p, end))
    fields.emplace_back(f);
  return fields;
}

std::string to_dt_qvt(std::string year, std::string month, std::string day,
                      std::string hour, std::string minute,
                      std::string second) {
  std::string r;
  r.reserve(year.size() + month.size() + day.size() + hour.size() +
            minute.size() + second.size() + 5);
  r.append(day).append(".").append(month).append(".").append(year);
  r.append(" ").append(hour).append(":").append(minute).append(":");
  r.append(second);
  return r;
}
