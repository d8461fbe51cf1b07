// Response files: the text table and the JSON form read into one table,
// the text form written so that it reads back to the same doubles, and
// the files refused, each at its line.
#include "driver/records/response_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using doubles = std::vector<double>;

TEST(ResponseFile, ATextTableAsCalibrationSheetsWriteIt) {
  // A BOM, comments (the units among them), blank lines, CR-LF, tabs,
  // signs and exponents.
  const std::string text =
      "\xEF\xBB\xBF# LEMI-120 no 12, calibrated 2018\r\n"
      "#  units:  [ mV/nT ] \r\n"
      "\r\n"
      "  5.8e-6\t+1.002   89.1\r\n"
      "0.1 1 -0\r\n"
      "0.5 0.998 -2.5";
  response_table t;
  // read_response returns the problem it met, if any, so an empty optional, which tests false,
  // means the text was read.
  ASSERT_FALSE(read_response(text, t));
  EXPECT_EQ(t.frequency, (doubles{5.8e-6, 0.1, 0.5}));
  EXPECT_EQ(t.amplitude, (doubles{1.002, 1, 0.998}));
  // The last amplitude row has no line end and is still read. Comparing doubles takes -0 and 0 as
  // equal, so this line accepts either; the sign of the second phase is checked only by the "0.1 1
  // -0" in the text below.
  EXPECT_EQ(t.phase_deg, (doubles{89.1, 0, -2.5}));
  EXPECT_EQ(t.units, "[ mV/nT ]");
  EXPECT_EQ(response_text(t),
            "# frequency_hz amplitude phase_deg\n"
            "# units: [ mV/nT ]\n"
            "5.8e-06 1.002 89.1\n"
            "0.1 1 -0\n"
            "0.5 0.998 -2.5\n");
}

TEST(ResponseFile, TheTextFormReadsBackToTheSameDoubles) {
  // Doubles whose shortest forms are long, tiny, huge or negative zero.
  response_table t;
  // The first is the smallest positive double. 0.1 + 0.2 is not the double nearest 0.3, so a
  // writer that rounded to fewer digits would fail here.
  t.frequency = {4.9406564584124654e-324, 0.1 + 0.2, 1.0 / 3, 2.5e300};
  t.amplitude = {-0.0, 1e-300, 123456789.123456789, std::nextafter(1.0, 2.0)};
  t.phase_deg = {-180, 179.99999999999997, 1e21, -1e-5};
  const std::string text = response_text(t);
  // 5e-324 is enough to name the smallest double: no other double is nearer, so the shortest form
  // drops the digits 4.9406564584124654.
  EXPECT_TRUE(text.starts_with("# frequency_hz amplitude phase_deg\n5e-324 -0 -180\n")) << text;
  response_table back;
  ASSERT_FALSE(read_response(text, back));
  EXPECT_EQ(back.frequency, t.frequency);
  EXPECT_EQ(back.amplitude, t.amplitude);
  EXPECT_EQ(back.phase_deg, t.phase_deg);
  // The comparison of the vectors above would pass with 0.0 in place of -0.0, so the sign is asked
  // for by itself.
  EXPECT_TRUE(std::signbit(back.amplitude[0]));
  EXPECT_EQ(response_text(back), text);
  // No units, no units line.
  EXPECT_EQ(text.find("units"), std::string::npos);
}

TEST(ResponseFile, TheJsonFormGivesAmplitudeAndPhase) {
  const std::string text =
      "{\"Calibration\": {\"Gain\": 2.0, \"Units\": \" [ mV/nT ] \",\n"
      " \"Freq\": [0.001, 0.01, 0.1, 1],\n"
      " \"Re\": [3, 0, -1, 1e-3],\n"
      " \"Im\": [4, 1, 0, -1e-3]}, \"Serial\": 12}";
  response_table t;
  ASSERT_FALSE(read_response(text, t));
  EXPECT_EQ(t.frequency, (doubles{0.001, 0.01, 0.1, 1}));
  // Gain times the length of (Re, Im): 2 * |3 + 4i| = 10, then 2 * 1 twice. The last is compared
  // exactly, so it is worked out here with the same hypot instead of a rounded decimal.
  EXPECT_EQ(t.amplitude, (doubles{10, 2, 2, 2 * std::hypot(1e-3, 1e-3)}));
  // The angle of Re + i Im in degrees, with its quadrant kept: (0, 1) gives 90, (-1, 0) gives 180
  // and (1e-3, -1e-3) gives -45.
  EXPECT_EQ(t.phase_deg, (doubles{std::atan2(4.0, 3.0) * 180 / std::numbers::pi, 90, 180, -45}));
  EXPECT_EQ(t.units, "[ mV/nT ]");
  // Without a Gain the amplitude is |Re + i Im|; without Units, none.
  ASSERT_FALSE(read_response("{\"Calibration\": {\"Freq\": [1], \"Re\": [0.6], \"Im\": [0.8]}}", t));
  EXPECT_EQ(t.amplitude, (doubles{1}));
  // The table still held the units of the first read, so this also shows that a new read does not
  // keep them.
  EXPECT_EQ(t.units, "");
}

TEST(ResponseFile, WhatIsRefusedAndWhere) {
  using k = response_problem;
  const struct {
    std::string text;
    response_problem::kind what;
    int line;
    // The JSON member at fault; empty for the text form and for problems found in the rows once
    // the members are read, such as a Gain of 1e308 times a Re of 1e308, which overflows though
    // both are finite.
    std::string member;
  } cases[] = {
      {"", k::no_rows, 0, ""},
      {"# only a comment\n\n", k::no_rows, 0, ""},
      {"1 1 0\n2 1\n", k::not_three_numbers, 2, ""},
      {"1 1 0 0\n", k::not_three_numbers, 1, ""},
      {"1 1 0\n2, 1, 0\n", k::not_three_numbers, 2, ""},
      {"1 1 0\n2 1 x\n", k::not_three_numbers, 2, ""},
      {"1 nan 0\n", k::not_finite, 1, ""},
      {"1 1 -inf\n", k::not_finite, 1, ""},
      {"1 1 1e999\n", k::not_finite, 1, ""},
      {"0 1 0\n", k::frequency_not_positive, 1, ""},
      {"-1 1 0\n", k::frequency_not_positive, 1, ""},
      {"1 1 0\n\n# x\n1 1 0\n", k::frequency_not_increasing, 4, ""},
      {"1 1 0\n# units: a\tb\n", k::bad_units, 2, ""},
      {"{\"Calibration\": {\n\"Freq\": [1,]}}", k::not_json, 2, ""},
      {"{\"calibration\": {}}", k::not_calibration, 1, "Calibration"},
      {"{\"Calibration\": {\"Freq\": [1], \"Re\": [1]}}", k::not_calibration, 1, "Im"},
      {"{\"Calibration\": {\"Freq\": [1], \"Re\": [1],\n \"Im\": 0}}", k::not_calibration, 2, "Im"},
      {"{\"Calibration\": {\"Freq\": [1, \n\"2\"], \"Re\": [1, 1], \"Im\": [0, 0]}}", k::not_number,
       2, "Freq"},
      {"{\"Calibration\": {\"Gain\": \"2\", \"Freq\": [1], \"Re\": [1], \"Im\": [0]}}",
       k::not_number, 1, "Gain"},
      {"{\"Calibration\": {\"Units\": 5, \"Freq\": [1], \"Re\": [1], \"Im\": [0]}}", k::bad_units,
       1, "Units"},
      {"{\"Calibration\": {\"Freq\": [1, 2],\n \"Re\": [1, 1],\n \"Im\": [0]}}", k::lengths_differ,
       3, "Im"},
      {"{\"Calibration\": {\"Freq\": [], \"Re\": [], \"Im\": []}}", k::no_rows, 0, ""},
      {"{\"Calibration\": {\"Freq\": [1,\n 1], \"Re\": [1, 1], \"Im\": [0, 0]}}",
       k::frequency_not_increasing, 2, ""},
      {"{\"Calibration\": {\"Gain\": 1e308, \"Freq\": [1],\n\"Re\": [1e308], \"Im\": [0]}}",
       k::not_finite, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    response_table t;
    const std::optional<response_problem> p = read_response(c.text, t);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->what, c.what);
    EXPECT_EQ(p->line, c.line);
    EXPECT_EQ(p->member, c.member);
    // Rows ahead of the bad one are not handed out either: "1 1 0" is a good row, yet the short
    // line after it leaves no frequency in the table.
    EXPECT_TRUE(t.frequency.empty());
  }
}

}  // namespace
