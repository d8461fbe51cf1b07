// The sample encodings: the stored value of each code for the values at
// the edges of its range, and the invalid codes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "qvt/byte_order.h"
#include "qvt/chan.h"
#include "qvt/encoding.h"

namespace {

constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();
// The converter's no-data value: the double nearest the single 2e38.
constexpr double no_data = static_cast<double>(2e38f);

struct int_case {
  double x;
  double base;
  double f;
  std::uint32_t stored;
};

TEST(EncodingTest, U2Table) {
  const int_case cases[] = {
      {0.0, 0, 1, 32767},       {0.5, 0, 1, 32768},
      {-0.5, 0, 1, 32767},      {32767.4, 0, 1, 65534},
      {32767.5, 0, 1, 0xFFFF},  {-32767.5, 0, 1, 0},
      {-32767.6, 0, 1, 0xFFFF}, {10.0, 10, 2, 32767},
      {12.0, 10, 2, 32768},     {no_data, 0, 1, 0xFFFF},
      {1.5e38, 0, 1, 0xFFFF},   {nan_v, 0, 1, 0xFFFF},
      {1.0, 0, 0, 0xFFFF},      {0.0, 0, 0, 0xFFFF},
      {-1.0, 0, 0, 0xFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(qvt_enc::encode_u2(c.x, c.base, c.f), c.stored);
  }
}

TEST(EncodingTest, U3AndU4Ranges) {
  const int_case u3[] = {{0.0, 0, 1, 8388607},
                         {8388607.4, 0, 1, 16777214},
                         {8388607.5, 0, 1, 0xFFFFFF},
                         {-8388607.5, 0, 1, 0},
                         {-8388607.6, 0, 1, 0xFFFFFF},
                         {nan_v, 0, 1, 0xFFFFFF},
                         {1.0, 0, 0, 0xFFFFFF}};
  for (const auto& c : u3) EXPECT_EQ(qvt_enc::encode_u3(c.x, c.base, c.f), c.stored) << c.x;
  const int_case u4[] = {{0.0, 0, 1, 2147483647u},
                         {2147483647.4, 0, 1, 4294967294u},
                         {2147483647.5, 0, 1, 0xFFFFFFFFu},
                         {-2147483647.5, 0, 1, 0},
                         {-2147483647.6, 0, 1, 0xFFFFFFFFu},
                         {no_data, 0, 1, 0xFFFFFFFFu},
                         {1.0, 0, 0, 0xFFFFFFFFu}};
  for (const auto& c : u4) EXPECT_EQ(qvt_enc::encode_u4(c.x, c.base, c.f), c.stored) << c.x;
}

TEST(EncodingTest, MissingThresholdIsTheSingle15e38) {
  const double at = static_cast<double>(1.5e38f);  // 1.5000000027488779e38
  const double below = std::nextafter(at, 0.0);
  for (int code = 0; code < 4; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(qvt_enc::encode(code, at, 0, 1), qvt_enc::invalid_code(code));
    EXPECT_EQ(qvt_enc::encode(code, std::numeric_limits<double>::infinity(), 0, 1),
              qvt_enc::invalid_code(code));
  }
  // Just below the threshold a value is a number: with a large factor it
  // fits every integer encoding.
  EXPECT_EQ(qvt_enc::encode_u2(below, 0, 1e38), 32769u);  // 1.5 rounds up
}

TEST(EncodingTest, F4Limits) {
  const double max_single = static_cast<double>(1e38f);  // 9.999999680285692e37
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  EXPECT_EQ(qvt_enc::encode_f4(max_single, 0, 1), bits(1e38f));
  EXPECT_EQ(qvt_enc::encode_f4(1e38, 0, 1), 0x7F167699u);  // above the single
  EXPECT_EQ(qvt_enc::encode_f4(-1e38, 0, 1), bits(-1e38f));
  EXPECT_EQ(qvt_enc::encode_f4(nan_v, 0, 1), 0x7F167699u);
  EXPECT_EQ(qvt_enc::encode_f4(no_data, 0, 1), 0x7F167699u);
  EXPECT_EQ(qvt_enc::encode_f4(1.25, 0.25, 2), bits(0.5f));
  // No lower bound: far below the most negative single is -inf.
  EXPECT_EQ(qvt_enc::encode_f4(-1e39, 0, 1),
            bits(-std::numeric_limits<float>::infinity()));
  // Zero factor: 2e38 at or above base, -inf below it.
  EXPECT_EQ(qvt_enc::encode_f4(5.0, 5.0, 0), 0x7F167699u);
  EXPECT_EQ(qvt_enc::encode_f4(6.0, 5.0, 0), 0x7F167699u);
  EXPECT_EQ(qvt_enc::encode_f4(4.0, 5.0, 0),
            bits(-std::numeric_limits<float>::infinity()));
}

TEST(EncodingTest, DecodeInvertsAndMarksInvalid) {
  EXPECT_DOUBLE_EQ(qvt_enc::decode_u2(32768, 10, 2), 12.0);
  EXPECT_DOUBLE_EQ(qvt_enc::decode_u3(0, 0, 1), -8388607.0);
  EXPECT_DOUBLE_EQ(qvt_enc::decode_u4(4294967294u, 0, 1), 2147483647.0);
  EXPECT_DOUBLE_EQ(qvt_enc::decode_f4(std::bit_cast<std::uint32_t>(0.5f), 0.25, 2), 1.25);
  for (int code = 0; code < 4; ++code)
    EXPECT_TRUE(std::isnan(qvt_enc::decode(code, qvt_enc::invalid_code(code), 0, 1)));
}

TEST(EncodingTest, ChanTablesAgree) {
  for (int c = 0; c < 4; ++c) EXPECT_EQ(chan::wBase[c], chan::rBase[c] + (c < 3 ? 0.5 : 0.0));
  EXPECT_EQ(chan::tValid[0], qvt_enc::invalid_code(0));
  EXPECT_EQ(chan::tValid[1], qvt_enc::invalid_code(1));
  EXPECT_EQ(chan::tValid[2], qvt_enc::invalid_code(2));
}

TEST(ByteOrderTest, LowByteFirst) {
  unsigned char b[4] = {0, 0, 0, 0xEE};
  qvt_bytes::put_le(b, 0x00ABCDEFu, 3);  // u3: the three low bytes
  EXPECT_EQ(b[0], 0xEF);
  EXPECT_EQ(b[1], 0xCD);
  EXPECT_EQ(b[2], 0xAB);
  EXPECT_EQ(b[3], 0xEE);  // untouched
  EXPECT_EQ(qvt_bytes::get_le(b, 3), 0x00ABCDEFu);
  qvt_bytes::put_le(b, 0x7F167699u, 4);
  EXPECT_EQ(b[0], 0x99);
  EXPECT_EQ(b[3], 0x7F);
}

}  // namespace
