// Little-endian byte order of the channel data files.
//
// Samples are stored least significant byte first on every host. The
// values are built from and taken apart into bytes with shifts, so the
// result does not depend on the host's own byte order or on the alignment
// of the buffer (no pointer casts into byte buffers); a little-endian host
// copies a 32-bit value's bytes as they are.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qvt_bytes {

// Writes the n low bytes of v to p, least significant first (n 1..4).
// A u3 sample is the three low bytes of its 32-bit value.
inline void put_le(unsigned char* p, std::uint32_t v, std::size_t n) {
  if (std::endian::native == std::endian::little && n == 4) {
    // The value's own bytes are the file's: one store, where the loop
    // below stays four.
    std::memcpy(p, &v, 4);
    return;
  }
  for (std::size_t i = 0; i < n; ++i)
    p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFFu);
}

// The value of the n bytes at p, least significant first (n 1..4).
inline std::uint32_t get_le(const unsigned char* p, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i)
    v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}

}  // namespace qvt_bytes
