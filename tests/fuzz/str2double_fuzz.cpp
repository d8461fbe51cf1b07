// Fuzz target: the record's number reader on any bytes.
//
// The fast reader must give what a string stream gives in the classic
// locale, bit for bit (the sign of zero included), for double and float
// alike; the string and the view entry points must agree; and the text
// after a number must not change it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>

#include "driver/engine/text.h"
#include "tests/support/numbers.h"
#include "fuzz_check.h"

namespace {

template <class T>
T by_stream(const std::string& text) {
  std::istringstream is(text);
  is.imbue(std::locale::classic());
  T v = 0;
  is >> v;
  return v;
}

template <class T>
bool same_bits(T a, T b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const double d = to_double(text);
  FUZZ_CHECK(same_bits(d, by_stream<double>(text)));
  FUZZ_CHECK(same_bits(d, str2double(text)));

  const float f = to_float(text);
  FUZZ_CHECK(same_bits(f, by_stream<float>(text)));
  FUZZ_CHECK(same_bits(f, str2flo(text)));

  // What follows a number is ignored: cutting the text behind any
  // blank leaves the value of the part before it unchanged when that
  // part already ends the number.
  const std::size_t blank = text.find_first_of(" \t\n\v\f\r",
                                               text.find_first_not_of(" \t\n\v\f\r"));
  if (blank != std::string::npos)
    FUZZ_CHECK(same_bits(d, to_double(std::string_view(text).substr(0, blank))));
  return 0;
}
