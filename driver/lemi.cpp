#include "driver/lemi.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>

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

// Position of the next line feed at or after `from`, or text.size().
std::size_t line_end(std::string_view text, std::size_t from) {
  if (from >= text.size()) return text.size();
  const void* hit = std::memchr(text.data() + from, '\n', text.size() - from);
  return hit == nullptr
             ? text.size()
             : static_cast<std::size_t>(static_cast<const char*>(hit) -
                                        text.data());
}

std::size_t count_lines(std::string_view text) {
  std::size_t lines = 1;
  for (std::size_t at = line_end(text, 0); at < text.size();
       at = line_end(text, at + 1))
    ++lines;
  return lines;
}

// A whole file in one buffer. Binary: the bytes as they are on disk on
// every system, so a carriage return stays and is white space.
class file_bytes {
 public:
  std::string_view view() const { return {data_.get(), size_}; }

  bool load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
      const std::uintmax_t n = fs::file_size(path, ec);
      if (!ec) {
        // One read of the known size; a file that shrank meanwhile
        // gives what is left, one that grew is taken as it was.
        size_ = static_cast<std::size_t>(n);
        data_ = std::make_unique_for_overwrite<char[]>(size_ + 1);
        in.read(data_.get(), static_cast<std::streamsize>(size_));
        size_ = static_cast<std::size_t>(in.gcount());
        return true;
      }
    }
    // Size unknown (a device, a pipe): read until the end.
    std::string all;
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
      all.append(chunk, static_cast<std::size_t>(in.gcount()));
    size_ = all.size();
    data_ = std::make_unique_for_overwrite<char[]>(size_ + 1);
    std::memcpy(data_.get(), all.data(), size_);
    return true;
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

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

void parse_lines(std::string_view text, lemi_columns& cols) {
  // A record is at least 24 one-character fields and 23 separators, so
  // no more than one per 48 bytes. What the bound over-reserves for junk
  // is never touched and so never becomes resident.
  const std::size_t bound =
      std::min(count_lines(text), text.size() / 48 + 1);
  const std::size_t want = cols.size() + bound;
  for (text_column* c : {&cols.month, &cols.day, &cols.hour, &cols.minute,
                         &cols.second})
    c->reserve(want, want * 2);
  cols.year.reserve(want, want * 4);
  for (std::vector<double>* v : {&cols.bx, &cols.by, &cols.bz, &cols.te,
                                 &cols.tf, &cols.ex, &cols.ey, &cols.ex2,
                                 &cols.ey2})
    v->reserve(want);

  // One slot more than a record has: a full array means too many fields.
  std::array<std::string_view, record_fields + 1> f;
  for (std::size_t begin = 0, index = 0;; ++index) {
    const std::size_t end = line_end(text, begin);
    if (split_fields(text.substr(begin, end - begin), f) == record_fields) {
      cols.year.push_back(f[0]);
      cols.month.push_back(f[1]);
      cols.day.push_back(f[2]);
      cols.hour.push_back(f[3]);
      cols.minute.push_back(f[4]);
      cols.second.push_back(f[5]);
      cols.bx.push_back(to_double(f[6]));
      cols.by.push_back(to_double(f[7]));
      cols.bz.push_back(to_double(f[8]));
      cols.te.push_back(to_double(f[9]));
      cols.tf.push_back(to_double(f[10]));
      cols.ex.push_back(to_double(f[11]));
      cols.ey.push_back(to_double(f[12]));
      cols.ex2.push_back(to_double(f[13]));
      cols.ey2.push_back(to_double(f[14]));
      if (index == 0)
        for (std::size_t k = 0; k < cols.position.size(); ++k)
          cols.position[k] = f[16 + k];
    }
    if (end == text.size()) break;
    begin = end + 1;
  }
}

bool read_columns(const std::string& path, lemi_columns& cols) {
  cols = lemi_columns{};
  file_bytes bytes;
  if (!bytes.load(path)) return false;
  parse_lines(bytes.view(), cols);
  return true;  // the buffer goes here, before the output pass starts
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
  file_bytes bytes;
  if (!bytes.load(path)) return false;
  const std::string_view text = bytes.view();
  for (std::size_t begin = 0;;) {
    const std::size_t end = line_end(text, begin);
    lines.emplace_back(text.substr(begin, end - begin));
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
