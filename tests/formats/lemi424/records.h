// What the LEMI-424 tests share: a record line, and the comparisons of
// columns and samples against the line-by-line reference
// (tests/support/line_route.h).
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/engine/samples.h"
#include "tests/support/lemi_record.h"
#include "tests/support/line_route.h"

namespace lemi_check {

using texts = std::vector<std::string>;

// A record line: the given time, values 1..9 with the digits of v as
// their fraction in fields 6..14, and a position of its own.
inline std::string record(const std::string& time = "2019 05 05 12 00 00",
                          int v = 0) {
  const double fraction = std::stod("0." + std::to_string(v));
  lemi_values values;
  for (int k = 1; k <= 9; ++k) values[k - 1] = k + fraction;
  return lemi_record(time, values, site_b);
}

inline texts time_column(const text_column& c) {
  texts r;
  for (std::size_t i = 0; i < c.size(); ++i) r.emplace_back(c[i]);
  return r;
}

inline void expect_same(const lemi_columns& a, const lemi_columns& b) {
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(a.position, b.position);
  const text_column lemi_columns::*times[] = {
      &lemi_columns::year, &lemi_columns::month,  &lemi_columns::day,
      &lemi_columns::hour, &lemi_columns::minute, &lemi_columns::second};
  for (auto t : times) {
    ASSERT_EQ((a.*t).size(), a.size());
    EXPECT_EQ(time_column(a.*t), time_column(b.*t));
  }
  const std::vector<double> lemi_columns::*values[] = {
      &lemi_columns::bx, &lemi_columns::by, &lemi_columns::bz,
      &lemi_columns::te, &lemi_columns::tf, &lemi_columns::ex,
      &lemi_columns::ey, &lemi_columns::ex2, &lemi_columns::ey2};
  for (auto v : values) {
    ASSERT_EQ((a.*v).size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
      ASSERT_EQ(std::bit_cast<std::uint64_t>((a.*v)[i]),
                std::bit_cast<std::uint64_t>((b.*v)[i]));
  }
}

inline lemi_columns parsed(const std::string& text) {
  lemi_columns c;
  parse_lines(text, c);
  return c;
}

inline void expect_same(const file_samples& a, const file_samples& b) {
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.channels(), b.channels());
  EXPECT_EQ(a.site, b.site);
  EXPECT_EQ(a.one_per_second(), b.one_per_second());
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a.time(i), b.time(i)) << "record " << i;
    for (int k = 1; k <= a.channels(); ++k)
      ASSERT_EQ(a.stored(k)[i], b.stored(k)[i])
          << "record " << i << ", channel " << k;
  }
}

// The samples of the fast input pass against those of the line-by-line
// records, for every channel count the conversion keeps.
inline void expect_samples_of_lines(const std::string& text, std::size_t chunk) {
  const lemi_columns want = columns_by_lines(text);
  for (const int channels : {3, 9}) {
    file_samples s(channels);
    parse_lines(text, s, chunk);
    expect_same(s, to_samples(want, channels));
  }
}

// Lines whose fields sit anywhere against the parser's 64-byte blocks and
// its chunks: runs of white space of every length between the fields, a
// field cut or joined now and then, junk lines between the records.
inline std::string generated_file(std::mt19937_64& rng) {
  static const char* const gaps[] = {" ", "\t", "  ", "\r", "\v\f"};
  std::string text;
  const int lines = 1 + static_cast<int>(rng() % 12);
  for (int l = 0; l < lines; ++l) {
    const std::string r = record("2019 05 05 23 59 59", static_cast<int>(rng() % 100));
    std::string line;
    if (rng() % 4 == 0) line.append(rng() % 70, ' ');
    for (std::size_t i = 0; i < r.size(); ++i) {
      if (r[i] != ' ') {
        line += r[i];
        continue;
      }
      const unsigned kind = static_cast<unsigned>(rng() % 16);
      if (kind == 0) continue;  // two fields become one
      if (kind == 1) line.append(1 + rng() % 80, ' ');
      else line += gaps[rng() % std::size(gaps)];
    }
    if (rng() % 8 == 0) line += " extra";
    if (rng() % 10 == 0) line.assign(rng() % 200, '\0').append("junk");
    text += line;
    text += rng() % 4 == 0 ? "\r\n" : "\n";
  }
  if (rng() % 3 == 0) text.pop_back();  // no final line feed
  return text;
}

// Record times as a logger's file has them, second after second across
// midnight and a month end, and as damaged files have them: repeated or
// skipped seconds, a step back, fields that are no plain number.
inline std::string timed_file(std::mt19937_64& rng) {
  auto pick = [&](int n) {
    return static_cast<int>(rng() % static_cast<std::uint64_t>(n));
  };
  auto two = [](int v) {
    return std::string(v < 10 ? "0" : "") + std::to_string(v);
  };
  int day = 30, hour = 23, minute = 59, second = 40 + pick(20);
  std::string text;
  for (int l = pick(200); l > 0; --l) {
    std::string f[6] = {"2019", "04", two(day), two(hour), two(minute),
                        two(second)};
    if (pick(30) == 0) {
      static const char* const odd[] = {"", "7", "123", "12345", "+5",
                                        "5x", "60", "-1", "000012"};
      f[pick(6)] = odd[pick(std::size(odd))];
    }
    std::string line = f[0];
    for (int k = 1; k < 6; ++k) line += " " + f[k];
    if (line.find("  ") != std::string::npos) line = record();  // stays 24
    else line = record(line, pick(100));
    text += line + "\n";
    const int step = pick(25) == 0 ? pick(5) - 1 : 1;  // -1 .. 3 seconds
    second += step;
    if (second < 0) second = 0;
    for (; second >= 60; second -= 60)
      if (++minute == 60) {
        minute = 0;
        if (++hour == 24) {
          hour = 0;
          day = day == 30 ? 1 : day + 1;  // 30 April, then 1 May (month 04)
        }
      }
  }
  return text;
}

}  // namespace lemi_check
