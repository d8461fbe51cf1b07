// The vector kernels against their scalar twins, in every build: where
// SSE2 is missing the dispatching functions are the twins themselves.
#include "driver/engine/simd.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <random>

namespace {

using text_detail::pow10;

// The levels picked at run time are those the compiler's own check of
// the processor finds, however the system tells them.
TEST(Simd, TheLevelsAreThoseTheProcessorHas) {
#if defined(MTCONV_X86_TARGETS)
  EXPECT_EQ(simd::has(simd::level::ssse3), __builtin_cpu_supports("ssse3") != 0);
  EXPECT_EQ(simd::has(simd::level::avx2),
            __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi"));
#else
  EXPECT_FALSE(simd::has(simd::level::avx2));
#endif
}

TEST(Simd, ClassifyMatchesTheScalarTwinForEveryByteAtEveryPlace) {
  std::mt19937_64 rng(64);
  std::array<char, 64> block;
  for (int trial = 0; trial < 64; ++trial) {
    for (char& c : block) c = static_cast<char>(rng());
    for (int at = 0; at < 64; ++at)
      for (int b = 0; b < 256; ++b) {
        block[at] = static_cast<char>(b);
        const block_masks want = simd::classify64_scalar(block.data());
        const block_masks got = classify64(block.data());
        ASSERT_EQ(got.space, want.space) << "byte " << b << " at " << at;
        ASSERT_EQ(got.line_feed, want.line_feed) << "byte " << b << " at " << at;
#ifdef MTCONV_SSE2
        ASSERT_EQ(simd::classify64_sse2(block.data()).space, want.space);
#endif
      }
  }
}

// Words of digits with one byte anywhere set to anything: the digit
// bytes' neighbours ('/' and ':') and the bytes whose high half or low
// half alone looks like a digit's are the cases that matter.
TEST(Simd, DigitWordsMatchTheScalarTwin) {
  std::mt19937_64 rng(8);
  const auto digits = [&] {
    std::uint64_t w = 0;
    for (int k = 0; k < 8; ++k) w |= std::uint64_t{'0' + rng() % 10} << 8 * k;
    return w;
  };
  for (int trial = 0; trial < 200000; ++trial) {
    std::uint64_t w[2] = {digits(), digits()};
    if (trial % 4 != 0) {
      const int word = static_cast<int>(rng() % 2), at = static_cast<int>(rng() % 8);
      w[word] &= ~(std::uint64_t{0xFF} << 8 * at);
      w[word] |= (rng() % 256) << 8 * at;
    }
    const double divisor[2] = {pow10[rng() % 9], pow10[rng() % 9]};
    const bool negative[2] = {rng() % 2 == 0, rng() % 2 == 0};
    double want[2] = {}, got[2] = {};
    const bool ok =
        simd::digit_words2_scalar(w[0], w[1], divisor, negative, want);
    ASSERT_EQ(simd::digit_words2(w[0], w[1], divisor, negative, got), ok)
        << std::hex << w[0] << " " << w[1];
    if (!ok) continue;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got[0]),
              std::bit_cast<std::uint64_t>(want[0]));
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got[1]),
              std::bit_cast<std::uint64_t>(want[1]));
    // The value is the number the characters spell.
    char text[9] = {};
    std::memcpy(text, &w[0], 8);
    if constexpr (std::endian::native == std::endian::little) {
      const double spelled = static_cast<double>(std::stoul(text)) / divisor[0];
      ASSERT_EQ(want[0], negative[0] ? -spelled : spelled);
    }
  }
}

// Four words as singles, in the same words and divisors as above: the
// vector kernel and its half for two words against the scalar twin, bit
// for bit, and the scalar twin against the number the characters spell.
TEST(Simd, FourDigitWordsAsSinglesMatchTheScalarTwin) {
  std::mt19937_64 rng(4);
  const auto digits = [&] {
    std::uint64_t w = 0;
    for (int k = 0; k < 8; ++k) w |= std::uint64_t{'0' + rng() % 10} << 8 * k;
    return w;
  };
  for (int trial = 0; trial < 200000; ++trial) {
    std::uint64_t w[4] = {digits(), digits(), digits(), digits()};
    if (trial % 4 != 0) {
      const int word = static_cast<int>(rng() % 4), at = static_cast<int>(rng() % 8);
      w[word] &= ~(std::uint64_t{0xFF} << 8 * at);
      w[word] |= (rng() % 256) << 8 * at;
    }
    alignas(16) double divisor[4];
    bool negative[4];
    for (int k = 0; k < 4; ++k) {
      divisor[k] = pow10[rng() % 9];
      negative[k] = rng() % 2 == 0;
    }
    float want[4] = {}, got[4] = {};
    const bool ok = simd::digit_words4_scalar(w, divisor, negative, want);
    ASSERT_EQ(simd::digit_words4(w, divisor, negative, got), ok)
        << std::hex << w[0] << " " << w[1] << " " << w[2] << " " << w[3];
    if (ok) {
      for (int k = 0; k < 4; ++k)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got[k]), std::bit_cast<std::uint32_t>(want[k]));
      char text[9] = {};
      std::memcpy(text, &w[3], 8);
      if constexpr (std::endian::native == std::endian::little) {
        const double spelled = static_cast<double>(std::stoul(text)) / divisor[3];
        ASSERT_EQ(want[3], static_cast<float>(negative[3] ? -spelled : spelled));
      }
    }
#ifdef MTCONV_SSE2
    // The half: words 0 and 1 alone, as the last numbers of a line take it.
    float pair[4] = {};
    const bool pair_ok = simd::digit_words4_scalar(
        std::array<std::uint64_t, 4>{w[0], w[1], w[0], w[1]}.data(), divisor, negative, pair);
    const auto sign = [&](int k) { return negative[k] ? static_cast<int>(0x80000000u) : 0; };
    __m128 v = _mm_setzero_ps();
    ASSERT_EQ(simd::digit_duo_sse2(
                  _mm_set_epi64x(static_cast<long long>(w[1]), static_cast<long long>(w[0])),
                  divisor, _mm_set_epi32(0, 0, sign(1), sign(0)), v),
              pair_ok);
    if (pair_ok) {
      float out[4];
      _mm_storeu_ps(out, v);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(out[0]), std::bit_cast<std::uint32_t>(pair[0]));
      ASSERT_EQ(std::bit_cast<std::uint32_t>(out[1]), std::bit_cast<std::uint32_t>(pair[1]));
    }
#endif
  }
}

}  // namespace
