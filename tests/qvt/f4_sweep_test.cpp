// f4 over every one of the 2^32 bit patterns, and the encoder's limits
// in doubles at and beside each of them.
//
// With base 0 and factor 1 a pattern that decodes to a number the encoder
// keeps comes back unchanged: every single up to 1e38, which takes in all
// negatives down to -inf and the denormals. -0 is the one exception: the
// decoder adds the base, and -0 + 0 is +0, so it comes back as +0. The
// rest, NaNs, +inf, everything above 1e38 and the invalid code itself,
// come back as the invalid code. The sweep takes seconds of optimised code, so it runs in
// optimised builds only; the limits are checked in every build.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "qvt/encoding.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::uint32_t minus_inf_bits = 0xFF800000u;
constexpr std::uint32_t lowest_bits = 0xFF7FFFFFu;  // -FLT_MAX

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// What a pattern comes back as, from the rules rather than the code.
std::uint32_t expected_back(std::uint32_t p) {
  const float v = std::bit_cast<float>(p);
  if (std::isnan(v) || v > 1e38f) return qvt_enc::f4_invalid;
  return v == 0 ? 0u : p;
}

#ifdef MTCONV_F4_SWEEP
struct sweep_part {
  std::uint64_t failures = 0;
  std::uint32_t first = 0;  // the lowest failing pattern of the part
};

// Patterns [from, to): decoding gives NaN for the invalid code and the
// NaNs only, and re-encoding gives expected_back.
sweep_part sweep(std::uint64_t from, std::uint64_t to) {
  sweep_part r;
  for (std::uint64_t i = from; i < to; ++i) {
    const auto p = static_cast<std::uint32_t>(i);
    const double d = qvt_enc::decode_f4(p, 0.0, 1.0);
    const bool nan_expected =
        p == qvt_enc::f4_invalid || std::isnan(std::bit_cast<float>(p));
    if (std::isnan(d) != nan_expected ||
        qvt_enc::encode_f4(d, 0.0, 1.0) != expected_back(p)) {
      if (r.failures++ == 0) r.first = p;
    }
  }
  return r;
}
#endif

TEST(F4Sweep, EveryPatternDecodesAndComesBackOrIsInvalid) {
#ifndef MTCONV_F4_SWEEP
  GTEST_SKIP() << "2^32 patterns are swept in optimised builds without "
                  "sanitizers only (Release, RelWithDebInfo)";
#else
  const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
  constexpr std::uint64_t all = std::uint64_t{1} << 32;
  std::vector<sweep_part> parts(n);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < n; ++t)
    threads.emplace_back([&parts, t, n] {
      parts[t] = sweep(all * t / n, all * (t + 1) / n);
    });
  for (auto& th : threads) th.join();
  for (const sweep_part& part : parts)
    EXPECT_EQ(part.failures, 0u)
        << "first failing pattern 0x" << std::hex << part.first;
#endif
}

// The cases the sweep rests on, so that a failure names the kind.
TEST(F4Sweep, KindsOfPattern) {
  const struct {
    const char* what;
    std::uint32_t pattern, back;
  } cases[] = {
      {"+0", 0x00000000u, 0x00000000u},
      {"-0, decoded as -0 + 0", 0x80000000u, 0x00000000u},
      {"smallest denormal", 0x00000001u, 0x00000001u},
      {"negative denormal", 0x807FFFFFu, 0x807FFFFFu},
      {"1e38", bits(1e38f), bits(1e38f)},
      {"the single after 1e38", bits(1e38f) + 1, qvt_enc::f4_invalid},
      {"the single before 1.5e38", bits(1.5e38f) - 1, qvt_enc::f4_invalid},
      {"the invalid code, 2e38", qvt_enc::f4_invalid, qvt_enc::f4_invalid},
      {"FLT_MAX", 0x7F7FFFFFu, qvt_enc::f4_invalid},
      {"+inf", 0x7F800000u, qvt_enc::f4_invalid},
      {"quiet NaN", 0x7FC00000u, qvt_enc::f4_invalid},
      {"signalling NaN", 0x7F800001u, qvt_enc::f4_invalid},
      {"negative NaN", 0xFFFFFFFFu, qvt_enc::f4_invalid},
      {"-1e38", bits(-1e38f), bits(-1e38f)},
      {"-2e38", bits(-2e38f), bits(-2e38f)},
      {"-FLT_MAX", lowest_bits, lowest_bits},
      {"-inf", minus_inf_bits, minus_inf_bits},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(expected_back(c.pattern), c.back);
    EXPECT_EQ(qvt_enc::encode_f4(qvt_enc::decode_f4(c.pattern, 0, 1), 0, 1),
              c.back);
  }
}

// Doubles at each limit and one step to either side of it.
TEST(F4Sweep, EncoderLimitsInDoubles) {
  const double max = static_cast<double>(1e38f);
  const double missing = static_cast<double>(1.5e38f);
  // Half an ulp of the lowest single past it: a tie, which rounds to the
  // even neighbour, -2^128, that is -inf.
  const double lowest = -static_cast<double>(std::numeric_limits<float>::max());
  const double tie = lowest - 0x1p103;
  const struct {
    const char* what;
    double x, f;
    std::uint32_t stored;
  } cases[] = {
      // The largest stored number is the single 1e38 itself: y is
      // compared before it is rounded.
      {"below 1e38", std::nextafter(max, 0.0), 1, bits(1e38f)},
      {"1e38", max, 1, bits(1e38f)},
      {"above 1e38", std::nextafter(max, inf), 1, qvt_enc::f4_invalid},
      // The missing band is the value before scaling: halved, a value
      // below it is stored, at or above it is not.
      {"below 1.5e38, halved", std::nextafter(missing, 0.0), 2,
       bits(static_cast<float>(std::nextafter(missing, 0.0) / 2))},
      {"1.5e38, halved", missing, 2, qvt_enc::f4_invalid},
      {"above 1.5e38, halved", std::nextafter(missing, inf), 2,
       qvt_enc::f4_invalid},
      // The encoder keeps the sign of zero; only decoding loses it.
      {"-0", -0.0, 1, 0x80000000u},
      {"+inf", inf, 1, qvt_enc::f4_invalid},
      {"NaN", std::nan(""), 1, qvt_enc::f4_invalid},
      {"above -FLT_MAX", std::nextafter(lowest, 0.0), 1, lowest_bits},
      {"-FLT_MAX", lowest, 1, lowest_bits},
      {"below -FLT_MAX", std::nextafter(lowest, -inf), 1, lowest_bits},
      {"above the tie", std::nextafter(tie, 0.0), 1, lowest_bits},
      {"the tie", tie, 1, minus_inf_bits},
      {"below the tie", std::nextafter(tie, -inf), 1, minus_inf_bits},
      {"lowest double", std::numeric_limits<double>::lowest(), 1,
       minus_inf_bits},
      {"-inf", -inf, 1, minus_inf_bits},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(qvt_enc::encode_f4(c.x, 0.0, c.f), c.stored)
        << std::hexfloat << c.x;
  }
}

}  // namespace
