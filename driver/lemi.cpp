#include "driver/lemi.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "driver/byte_masks.h"
#include "driver/processors.h"
#include "driver/record_time.h"
#include "driver/samples.h"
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

text_column::slot text_column::push_long(std::string_view text) {
  const std::size_t index = long_ends_.size();
  if (index >= (std::size_t{1} << 31))
    throw std::length_error("text_column: too many long texts");
  long_chars_.append(text);
  long_ends_.push_back(long_chars_.size());
  slot s;
  s.b[0] = static_cast<char>(index & 0xFF);
  s.b[1] = static_cast<char>((index >> 8) & 0xFF);
  s.b[2] = static_cast<char>((index >> 16) & 0xFF);
  s.b[3] = static_cast<char>(0x80 | (index >> 24));
  return s;
}

std::string_view text_column::long_text(const char* s) const {
  const auto byte = [s](int k) {
    return static_cast<std::size_t>(static_cast<unsigned char>(s[k]));
  };
  const std::size_t index =
      byte(0) | byte(1) << 8 | byte(2) << 16 | (byte(3) & 0x7F) << 24;
  const std::size_t begin = index == 0 ? 0 : long_ends_[index - 1];
  return std::string_view(long_chars_).substr(begin,
                                              long_ends_[index] - begin);
}

void populate_storage(const void* from, const void* to) {
#ifdef MADV_POPULATE_WRITE
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return;
  const auto page = static_cast<std::uintptr_t>(page_size);
  // The whole pages of the range.
  const auto begin =
      (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(to) & ~(page - 1);
  if (end > begin)
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)from;
  (void)to;
#endif
}

void text_column::populate(std::size_t texts) {
  const std::size_t n = std::min(texts, slots_.capacity());
  populate_storage(slots_.data() + slots_.size(),
                   slots_.data() + std::max(slots_.size(), n));
}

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

// Fields whose boundaries the scanner keeps: 0..14 make the record,
// 16..20 the position of the file's first line. Further fields are only
// counted.
constexpr std::size_t record_kept = 15;
constexpr std::size_t first_line_kept = 21;

// The line the scanner is in: where its first fields begin, and how many
// fields it has so far. A field ends at the first white space behind its
// beginning, and every line ends in a line feed, so the ends need not be
// kept: the readers of the fields find them.
struct line_state {
  std::array<const char*, first_line_kept> begin;
  std::size_t begins = 0;  // entries filled
  std::size_t count = 0;   // every field begun
  std::size_t keep = record_kept;

  void restart(std::size_t kept) {
    begins = count = 0;
    keep = kept;
  }
  std::string_view field(std::size_t k) const {
    const char* end = begin[k];
    while (!is_space(*end)) ++end;
    return {begin[k], static_cast<std::size_t>(end - begin[k])};
  }
};

// The number of set bits. Without the POPCNT instruction (not in the
// x86-64 baseline) std::popcount is a library call; this is a dozen
// inline instructions.
inline int bit_count(std::uint64_t x) {
#ifdef __POPCNT__
  return std::popcount(x);
#else
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((x * 0x0101010101010101ull) >> 56);
#endif
}

// Adds the field beginnings of a block at `base` (bit k for byte base[k])
// to the line. Each kept beginning costs a bit scan and a store; the rest
// of the line is counted a block at a time.
inline void add_beginnings(line_state& l, const char* base,
                           std::uint64_t begins) {
  l.count += static_cast<std::size_t>(bit_count(begins));
  for (; begins != 0 && l.begins < l.keep; begins &= begins - 1)
    l.begin[l.begins++] = base + std::countr_zero(begins);
}

// Bytes readable behind the end of what take_lines is given: it reads
// whole 64-byte blocks.
constexpr std::size_t block_padding = 64;

// Lines of up to this many 64-byte blocks have their layout remembered.
constexpr std::size_t layout_blocks = 4;

// The white-space and line-feed masks of a line, block by block from its
// first byte, and its length (line feed included). Bits behind the line
// feed are 0.
struct line_masks {
  std::size_t length = 0;  // 0: none
  std::array<block_masks, layout_blocks> block{};

  // Equal lengths put both line feeds at the same place, the first one
  // of either line: the white space tells the rest.
  bool operator==(const line_masks& o) const {
    if (length != o.length) return false;
    for (std::size_t k = 0; k * 64 < length; ++k)
      if (block[k].space != o.block[k].space) return false;
    return true;
  }
};

// Where the fields of a record line are, as offsets from its start.
// Lines with equal masks have their fields at the same places.
struct line_layout {
  line_masks masks;
  std::array<std::uint16_t, record_kept> begin{}, size{};
  // The shapes of number fields 6..14.
  std::array<text_detail::number_shape, record_kept - 6> shape{};
  // The same for the channels, in channel order: the conversion reads a
  // record's numbers channel by channel.
  std::array<std::uint16_t, 9> channel_begin{};
  std::array<text_detail::number_shape, 9> channel_shape{};
};

// The layouts of the last few distinct record lines. A logger writes
// fixed-width lines, but a value that gains or loses a digit in its
// field's width moves the blanks: a file holds a handful of layouts,
// which take turns. A line whose masks are found here needs no search
// for its fields, and its numbers come with their shape.
class layout_cache {
 public:
  const line_layout* find(const line_masks& m) {
    if (entries_[last_].masks == m) return &entries_[last_];
    for (std::size_t k = 0; k < used_; ++k)
      if (entries_[k].masks == m) {
        last_ = k;
        return &entries_[k];
      }
    return nullptr;
  }
  // Remembers the record line at p with masks m and fields l, in place
  // of the oldest layout once the cache is full.
  void add(const char* p, const line_masks& m, const line_state& l) {
    line_layout& e = entries_[next_];
    last_ = next_;
    next_ = (next_ + 1) % entries_.size();
    used_ = std::max(used_, next_ == 0 ? entries_.size() : next_);
    e.masks = m;
    for (std::size_t f = 0; f < record_kept; ++f) {
      const std::string_view text = l.field(f);
      e.begin[f] = static_cast<std::uint16_t>(text.data() - p);
      e.size[f] = static_cast<std::uint16_t>(text.size());
      if (f >= 6)
        e.shape[f - 6] = text_detail::shape_of(
            text.size(), std::min(text.find('.'), text.size()));
    }
    for (std::size_t k = 0; k < 9; ++k) {
      e.channel_begin[k] = e.begin[channel_table[k].field];
      e.channel_shape[k] = e.shape[channel_table[k].field - 6];
    }
  }

 private:
  std::array<line_layout, 16> entries_{};
  std::size_t used_ = 0, last_ = 0, next_ = 0;
};

// A record line whose fields the scanner found: its texts and numbers.
struct scanned_record {
  const line_state& l;
  std::string_view text(std::size_t f) const { return l.field(f); }
  double value(std::size_t f) const { return to_double_field(l.begin[f]); }
};

// A record line at p with a known layout.
struct laid_out_record {
  const line_layout& layout;
  const char* p;
  std::string_view text(std::size_t f) const {
    return std::string_view(p + layout.begin[f], layout.size[f]);
  }
  // A number field has six fields and their separators of its line
  // before it: the 8 bytes that read_shaped may read there are the line's.
  double value(std::size_t f) const {
    const char* const begin = p + layout.begin[f];
    double v;
    return text_detail::read_shaped(begin, layout.shape[f - 6], v)
               ? v
               : to_double_field(begin);
  }
};

// Where the scanner's records go. A sink takes a record (either view
// above) with take(), and gives the records taken so far, room for more
// (reserve: address space only; populate: resident) and the position of
// the file's first line.

// Every field of the record, into the columns.
struct column_sink {
  lemi_columns& cols;

  template <class Record>
  void take(const Record& r) {
    cols.year.push_back(r.text(0));
    cols.month.push_back(r.text(1));
    cols.day.push_back(r.text(2));
    cols.hour.push_back(r.text(3));
    cols.minute.push_back(r.text(4));
    cols.second.push_back(r.text(5));
    cols.bx.push_back(r.value(6));
    cols.by.push_back(r.value(7));
    cols.bz.push_back(r.value(8));
    cols.te.push_back(r.value(9));
    cols.tf.push_back(r.value(10));
    cols.ex.push_back(r.value(11));
    cols.ey.push_back(r.value(12));
    cols.ex2.push_back(r.value(13));
    cols.ey2.push_back(r.value(14));
  }
  std::size_t size() const { return cols.size(); }
  std::array<std::string, 5>& position() { return cols.position; }
  void reserve(std::size_t records) {
    const std::size_t want = cols.size() + records;
    for (text_column* c : {&cols.year, &cols.month, &cols.day, &cols.hour,
                           &cols.minute, &cols.second})
      c->reserve(want, 0);
    for (std::vector<double>* v : value_columns()) v->reserve(want);
  }
  void populate(std::size_t records) {
    for (text_column* c : {&cols.year, &cols.month, &cols.day, &cols.hour,
                           &cols.minute, &cols.second})
      c->populate(records);
    for (std::vector<double>* v : value_columns())
      populate_storage(v->data() + v->size(),
                       v->data() + std::max(v->size(),
                                            std::min(records, v->capacity())));
  }
  void reset() { cols = lemi_columns{}; }

 private:
  std::array<std::vector<double>*, 9> value_columns() {
    return {&cols.bx, &cols.by, &cols.bz, &cols.te, &cols.tf,
            &cols.ex, &cols.ey, &cols.ex2, &cols.ey2};
  }
};

// The record's time and the values of the kept channels, into samples.
// Only the numbers that a kept channel needs are read.
struct sample_sink {
  explicit sample_sink(lemi_samples& s) : samples(s) {}

  lemi_samples& samples;
  record_time::clock clock{};

  void take(const scanned_record& r) {
    double values[9];
    for (int k = 0; k < samples.channels(); ++k)
      values[k] = r.value(channel_table[k].field);
    samples.push_back(time(r), values);
  }
  void take(const laid_out_record& r) {
    std::uint32_t stored[9];
    const int channels = samples.channels();
    const line_layout& l = r.layout;
    // A shaped number is below 10^8 in magnitude: its single is the
    // stored value, with no range to check. Two at a time, as the
    // vector reader takes them.
    int k = 0;
    for (; k + 1 < channels; k += 2) {
      double v[2];
      if (text_detail::read_shaped2(r.p + l.channel_begin[k], l.channel_shape[k],
                                    r.p + l.channel_begin[k + 1],
                                    l.channel_shape[k + 1], v)) {
        stored[k] = std::bit_cast<std::uint32_t>(static_cast<float>(v[0]));
        stored[k + 1] = std::bit_cast<std::uint32_t>(static_cast<float>(v[1]));
      } else {
        stored[k] = one_stored(r, k);
        stored[k + 1] = one_stored(r, k + 1);
      }
    }
    if (k < channels) stored[k] = one_stored(r, k);
    samples.push_back_stored(laid_out_time(r), stored);
  }
  std::size_t size() const { return samples.size(); }
  std::array<std::string, 5>& position() { return samples.position; }
  void reserve(std::size_t records) {
    samples.reserve(samples.size() + records);
  }
  void populate(std::size_t records) { samples.populate(records); }
  void reset() { samples = lemi_samples(samples.channels()); }

 private:
  // The stored value of channel k of a laid-out line.
  static std::uint32_t one_stored(const laid_out_record& r, int k) {
    const char* const begin = r.p + r.layout.channel_begin[k];
    double v;
    return text_detail::read_shaped(begin, r.layout.channel_shape[k], v)
               ? std::bit_cast<std::uint32_t>(static_cast<float>(v))
               : stored_value(to_double_field(begin));
  }

  template <class Record>
  std::int64_t time(const Record& r) {
    return clock(r.text(0), r.text(1), r.text(2), r.text(3), r.text(4),
                 r.text(5));
  }

  // The time of a laid-out line. Its date fields and their separators
  // are one run of bytes at a fixed place; while that run repeats (a
  // day of records), so does the day, and only the time of day is read.
  std::int64_t laid_out_time(const laid_out_record& r) {
    const line_layout& l = r.layout;
    const std::size_t span = l.begin[2] + l.size[2] - l.begin[0];
    // The masks below keep the run's bytes of little-endian words.
    if (std::endian::native != std::endian::little || span > 16)
      return time(r);
    // The run and the time fields behind it are in the line: 16 bytes
    // from its start are readable.
    std::uint64_t lo, hi;
    std::memcpy(&lo, r.p + l.begin[0], 8);
    std::memcpy(&hi, r.p + l.begin[0] + 8, 8);
    const unsigned rest = static_cast<unsigned>(16 - span) * 8;  // bits past it
    if (rest >= 64) {
      lo &= ~std::uint64_t{0} >> (rest - 64);
      hi = 0;
    } else {
      hi &= ~std::uint64_t{0} >> rest;
    }
    if (lo != date_lo_ || hi != date_hi_ || span != date_span_) {
      date_day_ = record_time::plain_day(r.text(0), r.text(1), r.text(2));
      date_lo_ = lo;
      date_hi_ = hi;
      date_span_ = span;
    }
    std::int64_t count;
    return date_day_ >= 0 && record_time::plain_time(date_day_, r.text(3),
                                                     r.text(4), r.text(5), count)
               ? count
               : time(r);
  }

  std::uint64_t date_lo_ = 0, date_hi_ = 0;
  std::size_t date_span_ = 0;  // 0: no date kept
  std::int64_t date_day_ = -1;
};

// Appends the line's record to the sink when it is one. `first` is true
// for the file's first line, which alone gives the position.
template <class Sink>
void take_record(const line_state& l, bool first, Sink& sink) {
  if (l.count != record_fields) return;
  sink.take(scanned_record{l});
  if (first)
    for (std::size_t k = 0; k < sink.position().size(); ++k)
      sink.position()[k] = l.field(16 + k);
}

// The field beginnings of a block (bit k for byte k) from its masks;
// `carry` is 1 when the byte before the block is a field byte, and is set
// for the next block.
inline std::uint64_t beginnings(const block_masks& m, std::uint64_t& carry) {
  const std::uint64_t field = ~m.space;
  const std::uint64_t begins = field & ~(field << 1 | carry);
  carry = field >> 63;
  return begins;
}

// Parses the line at p and returns the byte behind its line feed, where
// block_padding bytes behind that line feed are readable (no block read
// starts behind it). The line is looked at in 64-byte blocks from its
// start: a field begins at a field byte whose predecessor is white space
// (or the line start), which the white-space mask gives with a shift.
template <class Sink>
const char* take_line(const char* p, bool first, layout_cache& layouts,
                      Sink& sink) {
  line_state l;
  l.restart(first ? first_line_kept : record_kept);
  // The masks of the first blocks are kept: a line that ends within them
  // may have a known layout.
  line_masks m;
  std::size_t k = 0;
  for (; k < layout_blocks; ++k) {
    block_masks& b = m.block[k];
    b = classify64(p + 64 * k);
    if (b.line_feed != 0) {
      const std::uint64_t upto = b.line_feed ^ (b.line_feed - 1);
      b.space &= upto;
      b.line_feed &= upto;
      m.length =
          64 * k + static_cast<std::size_t>(std::countr_zero(b.line_feed)) + 1;
      break;
    }
  }
  if (m.length != 0 && !first) {
    if (const line_layout* layout = layouts.find(m)) {
      sink.take(laid_out_record{*layout, p});
      return p + m.length;
    }
  }
  std::uint64_t carry = 0;  // the byte before the line is a line feed
  for (std::size_t j = 0; j < k; ++j)
    add_beginnings(l, p + 64 * j, beginnings(m.block[j], carry));
  if (m.length != 0) {
    const block_masks& last = m.block[k];  // bits behind its line feed are 0
    add_beginnings(l, p + 64 * k,
                   beginnings(last, carry) &
                       (last.line_feed ^ (last.line_feed - 1)));
    take_record(l, first, sink);
    if (l.count == record_fields) layouts.add(p, m, l);
    return p + m.length;
  }
  // A longer line: on block by block to its line feed.
  for (const char* b = p + 64 * layout_blocks;; b += 64) {
    const block_masks bm = classify64(b);
    std::uint64_t begins = beginnings(bm, carry);
    if (bm.line_feed != 0) {
      begins &= bm.line_feed ^ (bm.line_feed - 1);
      add_beginnings(l, b, begins);
      take_record(l, first, sink);
      return b + std::countr_zero(bm.line_feed) + 1;
    }
    add_beginnings(l, b, begins);
  }
}

// Parses the whole lines of [p, end): end[-1] is a line feed, and
// block_padding bytes behind `end` are readable (their value does not
// matter: nothing behind the last line feed is used). `layouts` are kept
// from call to call.
template <class Sink>
void take_lines(const char* p, const char* end, bool& first,
                layout_cache& layouts, Sink& sink) {
  while (p != end) {
    p = take_line(p, first, layouts, sink);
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
// grows with the file is the columns themselves. The buffer is padded
// for take_lines; a line cut by a chunk boundary is moved to its front
// and completed by the next chunk (the buffer grows for a longer line).
template <class Sink>
class chunk_parser {
 public:
  // `first`: the next line fed is the file's first line.
  explicit chunk_parser(Sink& sink, bool first = true)
      : sink_(sink), first_(first) {}

  // Room for n more bytes, to be filled and then handed to filled().
  char* room(std::size_t n) {
    const std::size_t need = have_ + n + block_padding;
    if (capacity_ < need) {
      // Doubles for a line longer than a chunk. Left uninitialised, the
      // buffer becomes resident only as far as it is filled: a line of
      // hundreds of megabytes costs about its size, not twice.
      // The first buffer also holds a line cut by the chunk end, so a
      // file of ordinary lines never grows it.
      const std::size_t grown = std::max(need + n, 2 * capacity_);
      auto bigger = std::make_unique_for_overwrite<char[]>(grown);
      if (have_ > 0) std::memcpy(bigger.get(), buf_.get(), have_);
      buf_ = std::move(bigger);
      capacity_ = grown;
    }
    return buf_.get() + have_;
  }

  // Parses the lines that the n bytes written into room() complete.
  void filled(std::size_t n) {
    char* const fresh = buf_.get() + have_;
    have_ += n;
    // The padding that take_lines reads is given a value: what it holds
    // does not matter, but it must not be uninitialised memory.
    std::memset(buf_.get() + have_, 0, block_padding);
    const char* const lf = last_line_feed(fresh, fresh + n);
    if (lf == nullptr) return;
    take_lines(buf_.get(), lf + 1, first_, layouts_, sink_);
    const std::size_t done = static_cast<std::size_t>(lf + 1 - buf_.get());
    std::memmove(buf_.get(), buf_.get() + done, have_ - done);
    have_ -= done;
  }

  // The last line, which has no line feed of its own.
  void finish() {
    if (have_ == 0) return;
    *room(1) = '\n';
    filled(1);
  }

 private:
  Sink& sink_;
  std::unique_ptr<char[]> buf_;
  std::size_t capacity_ = 0;
  std::size_t have_ = 0;  // bytes of an unfinished line at the front
  bool first_;
  layout_cache layouts_;
};

// Chunk size of the reader: large enough that a read costs little per
// byte, small enough to stay in the processor's cache while it is parsed.
constexpr std::size_t chunk_bytes = 1 << 18;

// The fewest bytes a record can take: 24 one-character fields and 23
// separators, and its line feed.
constexpr std::size_t min_record_bytes = 48;

// Parses `text` into the sink, handed to the parser `chunk` bytes at a
// time.
template <class Sink>
void parse_text(std::string_view text, Sink& sink, std::size_t chunk) {
  // Reserving for the most records the text can hold costs only address
  // space: what is never written never becomes resident.
  sink.reserve(text.size() / min_record_bytes + 1);
  chunk = std::max<std::size_t>(chunk, 1);
  chunk_parser<Sink> parser(sink);
  // The text is copied chunk by chunk into the parser's padded buffer:
  // the caller's text has no readable bytes behind its end.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = std::min(chunk, text.size() - at);
    std::memcpy(parser.room(n), text.data() + at, n);
    parser.filled(n);
    at += n;
  }
  parser.finish();
}

// Reads the file at `path` chunk by chunk into the (empty) sink; false,
// with the sink reset, when it cannot be opened or read to its end.
template <class Sink>
bool read_file(const std::string& path, Sink& sink) {
  std::FILE* file = open_regular(path);
  if (file == nullptr) return false;
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (!ec) sink.reserve(static_cast<std::size_t>(size / min_record_bytes + 1));

  std::setvbuf(file, nullptr, _IONBF, 0);  // the chunks are the buffer
  chunk_parser<Sink> parser(sink);
  std::size_t got, read_bytes = 0;
  // Once records are seen, the file is expected to hold as many per byte
  // in all as in what was read so far. A fresh page costs a page fault
  // when it is first written; asked for at once, the expected room costs
  // one system call per column instead.
  bool populated = static_cast<bool>(ec);
  while ((got = std::fread(parser.room(chunk_bytes), 1, chunk_bytes, file)) >
         0) {
    parser.filled(got);
    read_bytes += got;
    if (!populated && sink.size() > 0) {
      populated = true;
      const double per_byte = static_cast<double>(sink.size()) /
                              static_cast<double>(read_bytes);
      sink.populate(
          static_cast<std::size_t>(per_byte * static_cast<double>(size)));
    }
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    // A file that cannot be read to its end is not taken half.
    sink.reset();
    return false;
  }
  parser.finish();
  return true;
}

#ifndef _WIN32
// Files of this size or more are read in parts side by side, one thread a
// part, when the machine has the processors: a day's file parses in
// about half the time on two. An hour's file would gain less than a
// thread and a part's own memory cost, and the conversion reads the next
// of those while it writes this one's data set.
constexpr std::uint64_t split_min = std::uint64_t{4} << 20;
constexpr unsigned max_parts = 2;

unsigned reading_parts(std::uint64_t size) {
  if (size < split_min) return 1;
  return std::clamp(usable_processors(), 1u, max_parts);
}

// Reads into the sink the lines of the file at fd that begin in
// [begin, end): the first line that begins at or after `begin`, up to the
// line that holds byte end - 1 (to the end of the file when `end` is
// past it). Lines are cut by line feeds, so the parts [0, m) and [m, n)
// of a file hold each of its lines exactly once. The sink's room is made
// resident for the records expected in `expected_bytes`. False when the
// file cannot be read.
template <class Sink>
bool read_part(int fd, std::uint64_t begin, std::uint64_t end,
               std::uint64_t expected_bytes, Sink& sink) {
  chunk_parser<Sink> parser(sink, begin == 0);
  // A part after the first starts behind the line feed that ends the
  // line holding byte begin - 1, the last line of the part before.
  std::uint64_t at = begin == 0 ? 0 : begin - 1;
  bool started = begin == 0;
  bool populated = false;
  std::uint64_t read_bytes = 0;
  for (;;) {
    char* const room = parser.room(chunk_bytes);
    const ssize_t got = ::pread(fd, room, chunk_bytes, static_cast<off_t>(at));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;  // the end of the file
    const auto n = static_cast<std::size_t>(got);
    std::uint64_t from = at;  // file offset of room[0]
    at += n;
    std::size_t keep = n;
    if (!started) {
      const auto* lf = static_cast<const char*>(std::memchr(room, '\n', n));
      if (lf == nullptr) continue;  // still in the part before's line
      const std::size_t skip = static_cast<std::size_t>(lf + 1 - room);
      started = true;
      from += skip;
      if (from >= end) return true;  // that line ran through the whole part
      keep -= skip;
      std::memmove(room, room + skip, keep);
    }
    // The part ends with the line feed at or after byte end - 1.
    bool last_chunk = false;
    if (from + keep >= end) {
      const std::size_t look = from >= end - 1 ? 0 : static_cast<std::size_t>(end - 1 - from);
      if (const auto* lf = static_cast<const char*>(
              std::memchr(room + look, '\n', keep - look))) {
        keep = static_cast<std::size_t>(lf + 1 - room);
        last_chunk = true;
      }
    }
    parser.filled(keep);
    read_bytes += keep;
    if (!populated && sink.size() > 0) {
      populated = true;
      const double per_byte = static_cast<double>(sink.size()) /
                              static_cast<double>(read_bytes);
      sink.populate(sink.size() +
                    static_cast<std::size_t>(
                        per_byte * static_cast<double>(expected_bytes)));
    }
    if (last_chunk) break;
  }
  parser.finish();
  return true;
}

// read_samples of a file that reading_parts splits into `parts`.
bool read_samples_in_parts(std::FILE* file, std::uint64_t size,
                           unsigned parts, lemi_samples& samples) {
  const int fd = ::fileno(file);
  // Every part at least a byte: the bounds below then strictly increase.
  parts = static_cast<unsigned>(std::min<std::uint64_t>(
      std::max(parts, 1u), std::max<std::uint64_t>(size, 1)));
  std::vector<lemi_samples> later;
  for (unsigned k = 1; k < parts; ++k) later.emplace_back(samples.channels());
  std::vector<char> ok(parts, 0);
  const auto bound = [&](unsigned k) { return size / parts * k; };
  const auto read = [&](unsigned k) {
    sample_sink sink{k == 0 ? samples : later[k - 1]};
    // Room for the whole file in the first part, where the rest is put.
    sink.reserve(static_cast<std::size_t>(
        (k == 0 ? size : size / parts) / min_record_bytes + 1));
    const std::uint64_t end = k + 1 == parts ? UINT64_MAX : bound(k + 1);
    ok[k] = read_part(fd, bound(k), end, size / parts, sink) ? 1 : 0;
  };
  std::vector<std::thread> threads;
  for (unsigned k = 1; k < parts; ++k) threads.emplace_back(read, k);
  read(0);
  for (std::thread& t : threads) t.join();
  std::fclose(file);
  const bool all = std::find(ok.begin(), ok.end(), 0) == ok.end();
  if (!all) {
    // A file that cannot be read to its end is not taken half.
    samples = lemi_samples(samples.channels());
    return false;
  }
  for (const lemi_samples& part : later) samples.append(part);
  return true;
}
#endif

}  // namespace

void parse_lines(std::string_view text, lemi_columns& cols) {
  parse_lines(text, cols, chunk_bytes);
}

void parse_lines(std::string_view text, lemi_columns& cols,
                 std::size_t chunk) {
  column_sink sink{cols};
  parse_text(text, sink, chunk);
}

void parse_lines(std::string_view text, lemi_samples& samples,
                 std::size_t chunk) {
  sample_sink sink{samples};
  parse_text(text, sink, chunk);
}

bool read_columns(const std::string& path, lemi_columns& cols) {
  cols = lemi_columns{};
  column_sink sink{cols};
  return read_file(path, sink);
}

bool read_samples(const std::string& path, lemi_samples& samples) {
#ifndef _WIN32
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (!ec) return read_samples(path, samples, reading_parts(size));
#endif
  return read_samples(path, samples, 1);
}

bool read_samples(const std::string& path, lemi_samples& samples,
                  unsigned parts) {
  samples = lemi_samples(samples.channels());
#ifndef _WIN32
  if (parts > 1) {
    std::FILE* file = open_regular(path);
    if (file == nullptr) return false;
    struct stat st;
    if (::fstat(::fileno(file), &st) != 0) {
      std::fclose(file);
      return false;
    }
    return read_samples_in_parts(file, static_cast<std::uint64_t>(st.st_size),
                                 parts, samples);
  }
#endif
  sample_sink sink{samples};
  return read_file(path, sink);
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
