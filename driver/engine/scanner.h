// The record scanner: a logger's text file cut into lines and fields at
// the speed of the disk, whatever the logger.
//
// A line is looked at in 64-byte blocks (simd::classify64): a field begins
// at a field byte whose predecessor is white space, which the white-space
// mask gives with a shift. A logger writes fixed-width lines, so the
// masks of a line nearly always equal those of a recent one; the layout
// of those (where each field and each number's digits are) is remembered
// and the line needs no search at all. Text is handed to it in chunks of
// one reused buffer (chunk_parser); reading files into it is
// driver/engine/scan_file.h.
//
// The scanner knows nothing of a format but its shape, which the sink
// gives as `Sink::format`:
//
//   struct format {
//     static constexpr std::size_t fields = 24;      // a record's fields
//     static constexpr std::size_t kept = 15;        // 0..kept-1 located
//     static constexpr std::size_t first_kept = 21;  // on the first line
//     static constexpr std::size_t numbers = 9;      // number fields, at most
//   };
//
// and the sink names the number fields it reads, in the order it reads
// them, and takes each record line (a view with text(f) for a kept field
// f and number(j) for the value of field number_fields()[j]):
//
//   std::span<const std::size_t> number_fields() const;
//   void take(const Record& r);        // a line of exactly `fields` fields
//   void first_line(const Record& r);  // after take, for the file's first line
//   void not_record();                 // a line of other fields
//   std::size_t size() const;          // records taken
//   void reserve(std::size_t records); // address space only
//   void populate(std::size_t records);// make that room resident
//   void reset();                      // drop what was taken
//
// A sink of a format whose lines have a fixed layout may take them on
// its own, ahead of the scanner, and learn that layout from the record
// lines the scanner took:
//
//   const char* fixed_line(const char* p, const char* end);
//                       // behind the line at p once taken, else null
//   void learn(const char* p, std::size_t length);
//
// Every view gives what the general readers (split the line at white
// space, to_double each field) give: tests and a fuzz target compare them.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "driver/engine/kept_memory.h"
#include "driver/engine/shaped_number.h"
#include "driver/engine/simd.h"
#include "driver/engine/text.h"

// For the miss paths of the line loop (a new layout, a number of another
// shape): inlined into the loop they crowd the hit path, which takes
// nearly every line, and cost it a tenth of its speed.
#if defined(__GNUC__) || defined(__clang__)
#define MTCONV_OUT_OF_LINE [[gnu::noinline]]
#else
#define MTCONV_OUT_OF_LINE
#endif

namespace scanner {

// The line the scanner is in: where its first fields begin, and how many
// fields it has so far. A field ends at the first white space behind its
// beginning, and every line ends in a line feed, so the ends need not be
// kept: the readers of the fields find them.
template <class Format>
struct line_state {
  std::array<const char*, std::max(Format::kept, Format::first_kept)> begin;
  std::size_t begins = 0;  // entries filled
  std::size_t count = 0;   // every field begun
  std::size_t keep = Format::kept;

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
template <class Format>
inline void add_beginnings(line_state<Format>& l, const char* base,
                           std::uint64_t begins) {
  l.count += static_cast<std::size_t>(bit_count(begins));
  for (; begins != 0 && l.begins < l.keep; begins &= begins - 1)
    l.begin[l.begins++] = base + std::countr_zero(begins);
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

// Bytes readable behind the end of what take_lines is given: it reads
// whole 64-byte blocks.
inline constexpr std::size_t block_padding = 64;

// Lines of up to this many 64-byte blocks have their layout remembered.
inline constexpr std::size_t layout_blocks = 4;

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

// The field ends of a line, block by block: bit k of block j for byte
// 64 j + k when it is a field's last byte. Bits behind the line feed are
// 0, as in the masks.
using line_ends = std::array<std::uint64_t, layout_blocks>;

inline line_ends ends_of(const line_masks& m) {
  line_ends e{};
  // A field byte whose successor is white space; the masks behind the
  // line feed are 0, so nothing behind it counts.
  for (std::size_t k = 0; k < layout_blocks; ++k) {
    const std::uint64_t s = m.block[k].space;
    const std::uint64_t next =
        k + 1 < layout_blocks ? m.block[k + 1].space << 63 : 0;
    e[k] = ~s & (s >> 1 | next);
  }
  return e;
}

// Where a field of a laid-out line is. A logger right-aligns its
// columns: a number that gains a digit or a sign moves its first byte,
// never its last. So a field is known by its end, and its beginning is
// found behind the last white space in front of it, which the line's
// masks give in a few instructions and no branch. That white space is
// looked for in the block of the field's last byte and the block before;
// a field whose white space in front may lie further back is held at a
// fixed beginning instead (the layout's key then holds that white
// space), as are the fields read as texts.
struct laid_out_field {
  std::uint16_t begin = 0;  // when fixed
  std::uint16_t end = 0;    // one past the last byte
  std::uint16_t top = 0;    // 64 (block + 1)
  std::uint8_t block = 0;   // where the white space in front is looked for
  std::uint8_t before = 0;  // the block before it, or the same one
  bool fixed = true;
  std::uint64_t below = 0;  // the bits of `block` that may hold it

  // The beginning in a line with masks m; for a fixed field, one that
  // begins behind white space.
  std::size_t find(const line_masks& m) const {
    const std::uint64_t hi = m.block[block].space & below;
    const std::uint64_t lo = m.block[before].space;
    // Never both 0: the field before ends in one of the two blocks.
    const std::uint64_t w = hi != 0 ? hi : lo;
    const std::size_t t = hi != 0 ? top : top - 64u;
    return t - highest_zeros(w);
  }
  std::size_t begin_in(const line_masks& m) const {
    return fixed ? begin : find(m);
  }
  // std::countl_zero of a word that is not 0, without the test for 0.
  static std::size_t highest_zeros(std::uint64_t w) {
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<std::size_t>(__builtin_clzll(w));
#else
    return static_cast<std::size_t>(std::countl_zero(w));
#endif
  }
};

// The shapes a number field can take, by its row (how its point stands
// to its end) and its size: a field's shape follows from its size once
// its end and its point's distance from the end are known.
namespace shapes {
inline constexpr std::size_t sizes = 12;  // 0..10, then "longer"
// Row 0: not read shaped; 1: no point; 2 + d: a point and d digits behind.
inline constexpr std::size_t rows = 2 + 9;
inline constexpr std::size_t unshaped = 0;
constexpr std::size_t row_of(std::size_t size, std::size_t point) {
  return point >= size ? 1 : size - point - 1 <= 8 ? 2 + size - point - 1 : unshaped;
}
inline constexpr auto table = [] {
  std::array<std::array<text_detail::number_shape, sizes>, rows> t{};
  for (std::size_t size = 1; size < sizes; ++size) {
    t[1][size] = text_detail::shape_of(size, size);
    for (std::size_t r = 2; r < rows; ++r)
      if (size >= r - 1) t[r][size] = text_detail::shape_of(size, size - (r - 1));
  }
  return t;
}();
// The shape of a field of `size` bytes in a row of the table.
inline const text_detail::number_shape& of(
    const std::array<text_detail::number_shape, sizes>& row, std::size_t size) {
  return row[std::min(size, sizes - 1)];
}
}  // namespace shapes

// Where the fields of a record line are, as offsets from its start, for
// every line with the same field ends and the same white space in front
// of each fixed field (its key).
template <class Format>
struct line_layout {
  std::size_t length = 0;
  line_ends ends{};
  // The white space of the fixed fields' stretches, and those stretches.
  std::array<std::uint64_t, layout_blocks> fixed_space{}, fixed{};
  std::array<laid_out_field, Format::kept> field{};
  // The number fields in the order the sink reads them, each found by the
  // formula (a fixed one by the white space just in front of it), with
  // its row of the shape table: the sink's j-th number is at a constant
  // place.
  struct number {
    laid_out_field at;
    const std::array<text_detail::number_shape, shapes::sizes>* shapes;
  };
  std::array<number, Format::numbers> numbers{};
  std::size_t number_count = 0;
  // The last line the layout was found for: its masks, and where its
  // numbers begin, with their shapes. A logger's next line nearly always
  // has these very masks (its values keep their widths from one second
  // to the next) and takes the numbers from here without finding them.
  line_masks seen;
  std::array<std::uint16_t, Format::numbers> seen_begin{};
  std::array<const text_detail::number_shape*, Format::numbers> seen_shape{};

  // Makes the line with masks m the one seen.
  void see(const line_masks& m) {
    seen = m;
    for (std::size_t j = 0; j < number_count; ++j) {
      const std::size_t b = numbers[j].at.find(m);
      seen_begin[j] = static_cast<std::uint16_t>(b);
      seen_shape[j] = &shapes::of(*numbers[j].shapes, numbers[j].at.end - b);
    }
  }

  bool fits(const line_masks& m, const line_ends& e) const {
    if (m.length != length) return false;
    std::uint64_t differ = 0;
    for (std::size_t k = 0; k < layout_blocks; ++k)
      differ |= (e[k] ^ ends[k]) | ((m.block[k].space & fixed[k]) ^ fixed_space[k]);
    return differ == 0;
  }
};

// The layouts of the last few distinct record lines. A logger writes
// fixed-width, right-aligned columns: a value that gains or loses a digit
// or its sign moves the blanks in front of it, but not its end, so a file
// holds one layout or a handful (a column's width or a time field's
// changing). A line whose key is found here needs no search for its
// fields, and its numbers come with their shape.
template <class Format>
class layout_cache {
 public:
  using layout = line_layout<Format>;

  // `fields`: the number fields, in the order they are read (at most
  // Format::numbers, each below Format::kept).
  explicit layout_cache(std::span<const std::size_t> fields)
      : fields_(fields) {}

  std::span<const std::size_t> fields() const { return fields_; }

  // The layout last found when the line's masks are exactly those of the
  // line it was found for.
  const layout* seen(const line_masks& m) const {
    const layout& l = entries_[last_];
    return l.seen == m ? &l : nullptr;
  }
  // The layout the line fits, made the one seen with its masks; null when
  // none fits.
  const layout* find(const line_masks& m, const line_ends& e) {
    layout* l = fitting(m, e);
    if (l != nullptr) l->see(m);
    return l;
  }
  // Remembers the record line at p with masks m, ends e and fields l, in
  // place of the oldest layout once the cache is full.
  MTCONV_OUT_OF_LINE void add(const char* p, const line_masks& m,
                              const line_ends& e,
                              const line_state<Format>& l) {
    layout& n = entries_[next_];
    last_ = next_;
    next_ = (next_ + 1) % entries_.size();
    used_ = std::max(used_, next_ == 0 ? entries_.size() : next_);
    n = layout{};
    n.length = m.length;
    n.ends = e;
    std::array<bool, Format::kept> number{};
    for (const std::size_t f : fields_) number[f] = true;
    std::size_t previous_end = 0;  // the white space behind the field before
    for (std::size_t f = 0; f < Format::kept; ++f) {
      const std::string_view text = l.field(f);
      laid_out_field& d = n.field[f];
      d.begin = static_cast<std::uint16_t>(text.data() - p);
      d.end = static_cast<std::uint16_t>(d.begin + text.size());
      const std::size_t last = d.end - 1u;
      d.block = static_cast<std::uint8_t>(last / 64);
      d.top = static_cast<std::uint16_t>(64 * (d.block + 1u));
      d.below = (std::uint64_t{1} << (last % 64)) - 1;
      // Found by its end when the white space in front of it is at most
      // one block back, wherever its first byte is.
      const bool findable =
          f > 0 && previous_end + 64 >= std::size_t{64} * d.block;
      d.fixed = !number[f] || !findable;
      d.before = static_cast<std::uint8_t>(
          previous_end >= std::size_t{64} * d.block ? d.block : d.block - 1);
      if (d.fixed)
        for (std::size_t b = previous_end; b < d.end; ++b)
          n.fixed[b / 64] |= std::uint64_t{1} << (b % 64);
      previous_end = d.end;
    }
    for (std::size_t k = 0; k < layout_blocks; ++k)
      n.fixed_space[k] = m.block[k].space & n.fixed[k];
    for (std::size_t j = 0; j < fields_.size(); ++j) {
      const std::size_t f = fields_[j];
      laid_out_field d = n.field[f];
      // A shaped read looks at the 8 bytes before the field: they must be
      // the line's own, wherever the field begins.
      const std::size_t first =
          d.fixed ? d.begin : (f > 0 ? n.field[f - 1].end + 1u : 0);
      const std::size_t size = d.end - d.begin;
      n.numbers[j].shapes = &shapes::table[
          first < 8 ? shapes::unshaped
                    : shapes::row_of(size, std::min(l.field(f).find('.'), size))];
      if (d.fixed) {
        // Found by the white space just in front of it, which the key
        // holds; a number at the very start of the line has none, and
        // such a line is not laid out.
        if (d.begin == 0) {
          n = layout{};
          return;
        }
        const std::size_t space = d.begin - 1u;
        d.block = d.before = static_cast<std::uint8_t>(space / 64);
        d.top = static_cast<std::uint16_t>(64 * (d.block + 1u));
        d.below = (std::uint64_t{2} << (space % 64)) - 1;
      }
      n.numbers[j].at = d;
    }
    n.number_count = fields_.size();
    n.see(m);
  }

 private:
  layout* fitting(const line_masks& m, const line_ends& e) {
    if (entries_[last_].fits(m, e)) return &entries_[last_];
    for (std::size_t k = 0; k < used_; ++k)
      if (entries_[k].fits(m, e)) {
        last_ = k;
        return &entries_[k];
      }
    return nullptr;
  }

  std::span<const std::size_t> fields_;
  std::array<layout, 16> entries_{};
  std::size_t used_ = 0, last_ = 0, next_ = 0;
};

// A record line whose fields the scanner found.
template <class Format>
struct scanned_record {
  const line_state<Format>& l;
  std::span<const std::size_t> fields;  // the number fields, in order
  std::string_view text(std::size_t f) const { return l.field(f); }
  double number(std::size_t j) const {
    return field_number_at(l.begin[fields[j]]);
  }
};

// A record line at p with a known layout, and its masks m, which are the
// layout's seen ones: its numbers begin where the layout saw them.
template <class Format>
struct laid_out_record {
  const line_layout<Format>& layout;
  const char* p;
  const line_masks& m;

  std::string_view text(std::size_t f) const {
    const laid_out_field& d = layout.field[f];
    const std::size_t b = d.begin_in(m);
    return std::string_view(p + b, d.end - b);
  }
  // Where the sink's j-th number begins, and its shape.
  struct number_at {
    const char* begin;
    const text_detail::number_shape& shape;
  };
  number_at number_field(std::size_t j) const {
    return {p + layout.seen_begin[j], *layout.seen_shape[j]};
  }
  double number(std::size_t j) const {
    const number_at n = number_field(j);
    double v;
    return text_detail::read_shaped(n.begin, n.shape, v)
               ? v
               : field_number_at(n.begin);
  }
};

// Hands the line to the sink when it is a record.
template <class Sink>
void take_record(const line_state<typename Sink::format>& l, bool first,
                 std::span<const std::size_t> fields, Sink& sink) {
  using F = typename Sink::format;
  if (l.count != F::fields) {
    // A blank line is nothing; any other is a line that is no record.
    if (l.count > 0) sink.not_record();
    return;
  }
  const scanned_record<F> r{l, fields};
  sink.take(r);
  if (first) sink.first_line(r);
}

// Parses the line at p and returns the byte behind its line feed, where
// block_padding bytes behind that line feed are readable (no block read
// starts behind it).
template <class Sink>
const char* take_line(const char* p, bool first,
                      layout_cache<typename Sink::format>& layouts,
                      Sink& sink) {
  using F = typename Sink::format;
  line_state<F> l;
  l.keep = first ? F::first_kept : F::kept;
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
  line_ends e{};
  if (m.length != 0 && !first) {
    if (const line_layout<F>* layout = layouts.seen(m)) {
      sink.take(laid_out_record<F>{*layout, p, m});
      return p + m.length;
    }
    e = ends_of(m);
    if (const line_layout<F>* layout = layouts.find(m, e)) {
      sink.take(laid_out_record<F>{*layout, p, m});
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
    take_record(l, first, layouts.fields(), sink);
    if (l.count == F::fields) layouts.add(p, m, first ? ends_of(m) : e, l);
    return p + m.length;
  }
  // A longer line: on block by block to its line feed.
  for (const char* b = p + 64 * layout_blocks;; b += 64) {
    const block_masks bm = classify64(b);
    std::uint64_t begins = beginnings(bm, carry);
    if (bm.line_feed != 0) {
      begins &= bm.line_feed ^ (bm.line_feed - 1);
      add_beginnings(l, b, begins);
      take_record(l, first, layouts.fields(), sink);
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
                layout_cache<typename Sink::format>& layouts, Sink& sink) {
  constexpr bool fixed = requires(const char* q, std::size_t n) {
    sink.fixed_line(q, q);
    sink.learn(q, n);
  };
  while (p != end) {
    if constexpr (fixed)
      if (!first)
        if (const char* next = sink.fixed_line(p, end)) {
          p = next;
          continue;
        }
    const std::size_t records = sink.size();
    const char* const next = take_line(p, first, layouts, sink);
    if constexpr (fixed)
      if (sink.size() != records)
        sink.learn(p, static_cast<std::size_t>(next - p));
    p = next;
    first = false;
  }
}

// Position of the last line feed in [p, end), or null.
inline const char* last_line_feed(const char* p, const char* end) {
  while (end != p)
    if (*--end == '\n') return end;
  return nullptr;
}

// A file read in chunks into one reused buffer: a day of records is
// parsed without ever holding the whole file, so the only memory that
// grows with the file is the records themselves. The buffer is padded
// for take_lines; a line cut by a chunk boundary is moved to its front
// and completed by the next chunk (the buffer grows for a longer line).
template <class Sink>
class chunk_parser {
 public:
  // `first`: the next line fed is the file's first line.
  explicit chunk_parser(Sink& sink, bool first = true)
      : sink_(sink), first_(first), layouts_(sink.number_fields()) {}

  // Room for n more bytes, to be filled and then handed to filled().
  char* room(std::size_t n) {
    const std::size_t need = have_ + n + block_padding;
    if (capacity_ < need) {
      // Doubles for a line longer than a chunk. Left uninitialised, the
      // buffer becomes resident only as far as it is filled: a line of
      // hundreds of megabytes costs about its size, not twice.
      // The first buffer also holds a line cut by the chunk end, so a
      // file of ordinary lines never grows it. It is a kept block: the
      // next file's parser takes it, its pages resident.
      const std::size_t grown = std::max(need + n, 2 * capacity_);
      kept_block bigger(grown);
      if (have_ > 0) {
        std::memcpy(bigger.as<char>(), buf_.as<char>(), have_);
        bigger.note_resident(have_);
      }
      buf_ = std::move(bigger);
      capacity_ = buf_.bytes();
    }
    return buf_.as<char>() + have_;
  }

  // Parses the lines that the n bytes written into room() complete.
  void filled(std::size_t n) {
    char* const buf = buf_.as<char>();
    char* const fresh = buf + have_;
    have_ += n;
    // The padding that take_lines reads is given a value: what it holds
    // does not matter, but it must not be uninitialised memory.
    std::memset(buf + have_, 0, block_padding);
    buf_.note_resident(have_ + block_padding);
    const char* const lf = last_line_feed(fresh, fresh + n);
    if (lf == nullptr) return;
    take_lines(buf, lf + 1, first_, layouts_, sink_);
    const std::size_t done = static_cast<std::size_t>(lf + 1 - buf);
    std::memmove(buf, buf + done, have_ - done);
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
  kept_block buf_;
  std::size_t capacity_ = 0;
  std::size_t have_ = 0;  // bytes of an unfinished line at the front
  bool first_;
  layout_cache<typename Sink::format> layouts_;
};

// Chunk size of the reader: large enough that a read costs little per
// byte, small enough to stay in the processor's cache while it is parsed.
inline constexpr std::size_t chunk_bytes = 1 << 18;

// The fewest bytes a record of `fields` fields takes: one character a
// field, a separator between each two, and its line feed.
template <class Format>
inline constexpr std::size_t min_record_bytes = 2 * Format::fields;

// Parses `text` into the sink, handed to the parser `chunk` bytes at a
// time (tests put lines and fields across chunk boundaries with it).
template <class Sink>
void parse_text(std::string_view text, Sink& sink, std::size_t chunk) {
  // Reserving for the most records the text can hold costs only address
  // space: what is never written never becomes resident.
  sink.reserve(text.size() / min_record_bytes<typename Sink::format> + 1);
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

}  // namespace scanner
