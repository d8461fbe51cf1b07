#include "driver/formats/lemi424/fixed_layout.h"

namespace lemi424 {

bool fixed_layout::learn(const char* p, std::size_t length,
                         std::span<const std::size_t> fields) {
  length_ = 0;
#if defined(MTCONV_SSE2)
  if constexpr (std::endian::native != std::endian::little) return false;
  if (length < 2 * record_fields || length > max_length ||
      fields.size() > max_channels || p[length - 1] != '\n')
    return false;
  const bool cr = p[length - 2] == '\r';
  const std::size_t text = length - 1 - (cr ? 1 : 0);  // bytes before the end
  std::array<std::uint64_t, words> space{};
  for (std::size_t k = 0; k < length; ++k) {
    const auto c = static_cast<unsigned char>(p[k]);
    if (c < 0x20 && k < text) return false;  // a control byte
    if (c <= 0x20) space[k / 64] |= std::uint64_t{1} << (k % 64);
  }
  // Field ends: the last byte of each run of non-space bytes.
  std::array<std::uint16_t, record_fields> end{};
  std::size_t fields_seen = 0;
  for (std::size_t k = 0; k + 1 < length; ++k)
    if (!is_space_bit(space, k) && is_space_bit(space, k + 1)) {
      if (fields_seen == record_fields) return false;
      end[fields_seen++] = static_cast<std::uint16_t>(k + 1);
    }
  if (fields_seen != record_fields) return false;
  // The time: 4-2-2-2-2-2 digits, one blank between, in the first word.
  std::array<std::uint16_t, first_value> begin{};
  for (std::size_t f = 0; f < first_value; ++f) {
    const std::size_t size = f == 0 ? 4 : 2;
    if (end[f] < size) return false;
    begin[f] = static_cast<std::uint16_t>(end[f] - size);
    if (f == 0 ? begin[0] != 0 && !is_space_bit(space, begin[0] - 1u)
               : begin[f] != end[f - 1] + 1u)
      return false;
    for (std::size_t k = begin[f]; k < end[f]; ++k)
      if (p[k] < '0' || p[k] > '9') return false;
  }
  if (end[first_value - 1] >= 64 || begin[0] + 16u > length) return false;
  date_ = begin[0];
  date_span_ = static_cast<std::uint16_t>(end[2] - begin[0]);
  clock_ = begin[3];
  time_region_ = (std::uint64_t{2} << end[first_value - 1]) - 1;
  time_space_ = space[0] & time_region_;
  if (date_span_ > 16 || clock_ + 8u > length) return false;
  date_mask_ = date_span_ >= 16 ? ~std::uint64_t{0}
                                : ~std::uint64_t{0} >> (8 * (16 - date_span_));
  for (std::size_t j = 0; j < fields.size(); ++j) {
    const std::size_t f = fields[j];
    if (f < first_value || f >= record_fields) return false;
    number& n = numbers_[j];
    const std::size_t e = end[f], sep = end[f - 1];
    const std::string_view field(p + sep, e - sep);
    const std::size_t dot = field.find('.');
    const std::size_t d = dot == std::string_view::npos ? 0 : field.size() - dot - 1;
    if (dot != std::string_view::npos && (d < 1 || d > 7)) return false;
    const std::size_t point = d == 0 ? e : e - d - 1;
    if (point < 8 || e < 8) return false;  // its words lie in the line
    // The mask word whose top byte holds the field's last byte: its
    // beginning is behind the last blank of that word below it, and the
    // blank in front of the field must be among those bits.
    const long window = 8 * ((static_cast<long>(e) + 7) / 8) - 64;
    if (static_cast<long>(sep) < window) return false;
    n.window = static_cast<std::size_t>((window + 64) / 8);
    n.below = (std::uint64_t{1} << (static_cast<long>(e) - 1 - window)) - 1;
    n.first = static_cast<std::size_t>(window + 1);
    n.count = static_cast<std::size_t>(static_cast<long>(point + d) - (window + 1) - 1);
    n.whole = point + d - 8;
    n.last = e - 8;
    n.fraction = text_detail::top_bytes[d];
    // The point is the byte of the whole part's word behind its digits;
    // a number without one needs no check.
    n.point_mask = d == 0 ? 0 : std::uint64_t{0xFF} << (8 * (8 - d));
    n.point_byte = d == 0 ? 0 : std::uint64_t{'.'} << (8 * (8 - d));
    divisor_[j] = text_detail::pow10[d];
  }
  for (std::size_t j = fields.size(); j < max_channels; ++j) divisor_[j] = 1.0;
  numbers_used_ = fields.size();
  const std::size_t chunks = (length + 15) / 16;
  constexpr std::size_t counts = max_length / 16 - least_chunks + 1;
  take_ = taker_of(chunks, std::make_index_sequence<counts>());
  run_ = runner_of(chunks, std::make_index_sequence<counts>());
  for (std::size_t w = 0; w < words; ++w) ends_[w] = 0;
  for (std::size_t f = 0; f < record_fields; ++f) {
    const std::size_t last = end[f] - 1u;
    ends_[last / 64] |= std::uint64_t{1} << (last % 64);
  }
  last_keep_ = length % 64 == 0 ? ~std::uint64_t{0}
                                : (std::uint64_t{1} << (length % 64)) - 1;
  // The bytes from the line end on of the last two chunks count as no
  // control byte.
  for (std::size_t k = 0; k < 32; ++k) {
    const long at = static_cast<long>(16 * chunks) - 32 + static_cast<long>(k);
    tail_[k] = at >= static_cast<long>(text) ? 0xFF : 0;
  }
  cr_ = cr;
  date_lo_ = 0;
  next_clock_ = 0;
  length_ = length;
  return true;
#else
  (void)p;
  (void)length;
  (void)fields;
  return false;
#endif
}

}  // namespace lemi424
