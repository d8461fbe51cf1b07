// The character classes agree with the classic C locale for every byte,
// the high ones included: those are negative chars and must not index or
// wrap into a class.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>

#include "dts/ascii.h"

namespace {

TEST(AsciiTest, ClassesAreTheClassicLocalesForEveryByte) {
  // The "C" locale is the one a program starts in; the check relies on it.
  ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char c = static_cast<char>(b);
    EXPECT_EQ(ascii::is_space(c), std::isspace(b) != 0);
    EXPECT_EQ(ascii::is_digit(c), std::isdigit(b) != 0);
    EXPECT_EQ(ascii::is_alpha(c), std::isalpha(b) != 0);
  }
}

static_assert(ascii::is_space('\v') && !ascii::is_space('\0'));

}  // namespace
