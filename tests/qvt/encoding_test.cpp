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

// Every row of the encoding table against its own functions: what its
// columns claim is what encoding and decoding do, so a new row with a
// wrong constant fails here rather than in a data file.
TEST(EncodingTableTest, RowsAgreeWithTheirFunctions) {
  const double bases[] = {0.0, -7.25};
  const double factors[] = {1.0, 0.5};
  for (const qvt_enc::encoding& e : qvt_enc::encodings) {
    SCOPED_TRACE(e.name);
    if (e.bytes == 0) {
      EXPECT_FALSE(qvt_enc::binary(e.code));
      EXPECT_EQ(e.encode, nullptr);
      EXPECT_EQ(e.decode, nullptr);
      continue;
    }
    ASSERT_TRUE(qvt_enc::binary(e.code));
    ASSERT_LE(e.bytes, 4);
    // The invalid code fits the sample and is what a missing value gives.
    if (e.bytes < 4) {
      EXPECT_LT(e.invalid, 1u << (8 * e.bytes));
    }
    EXPECT_EQ(qvt_enc::invalid_code(e.code), e.invalid);
    for (const double base : bases)
      for (const double f : factors) {
        // base is stored as the centre and the centre reads back as base.
        EXPECT_EQ(e.encode(base, base, f),
                  e.integer ? static_cast<std::uint32_t>(e.centre)
                            : std::bit_cast<std::uint32_t>(0.0f));
        EXPECT_EQ(e.decode(e.encode(base, base, f), base, f), base);
        EXPECT_EQ(e.encode(no_data, base, f), e.invalid);
        EXPECT_EQ(e.encode(nan_v, base, f), e.invalid);
        EXPECT_TRUE(std::isnan(e.decode(e.invalid, base, f)));
        EXPECT_EQ(qvt_enc::encode(e.code, 1.0, base, f), e.encode(1.0, base, f));
      }
    if (e.integer) {
      // The stored range ends just below the invalid code: its neighbour
      // and zero read back and encode to themselves.
      for (const std::uint32_t s : {e.invalid - 1, 0u})
        EXPECT_EQ(e.encode(e.decode(s, 0, 1), 0, 1), s) << s;
    }
  }
}

TEST(EncodingTableTest, NamesAndCodesAgree) {
  for (const qvt_enc::encoding& e : qvt_enc::encodings) {
    SCOPED_TRACE(e.name);
    ASSERT_EQ(qvt_enc::by_name(e.name), &e);
    EXPECT_EQ(qvt_enc::by_code(e.code), &e);
    EXPECT_STREQ(qvt_enc::name_of(e.code), e.name);
    EXPECT_STREQ(chan::cod[static_cast<std::size_t>(e.code)], e.name);
  }
  EXPECT_EQ(std::size(chan::cod), std::size(qvt_enc::encodings));
  // Names are whole and case-sensitive; codes outside the table have
  // none.
  for (const char* other : {"F4", "u", "u22", "", "***"})
    EXPECT_EQ(qvt_enc::by_name(other), nullptr) << other;
  for (const int code : {-1, qvt_enc::count, 1000})
    EXPECT_STREQ(qvt_enc::name_of(code), "***") << code;
}

TEST(EncodingTableTest, ChanColumnsAndDispatchFollowTheRows) {
  ASSERT_EQ(std::size(chan::lSize), std::size_t{4});
  ASSERT_EQ(std::size(chan::tValid), std::size_t{3});
  for (int c = 0; c < qvt_enc::binary_count; ++c) {
    const qvt_enc::encoding& e = qvt_enc::encodings[c];
    const auto i = static_cast<std::size_t>(c);
    EXPECT_EQ(chan::lSize[i], e.bytes);
    EXPECT_EQ(chan::rBase[i], e.centre);
    EXPECT_EQ(chan::wBase[i], qvt_enc::write_term(e));
    if (c < qvt_enc::integer_count) {
      EXPECT_EQ(chan::tValid[i], e.invalid);
    }
    // The compiled loops are picked by code.
    EXPECT_EQ(qvt_enc::with_binary(c, [](auto k) { return int{k}; }), c);
  }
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
