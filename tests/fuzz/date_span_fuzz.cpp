// Fuzz target: the date and span parsers and their text forms.
//
// The input is tried as a date text, as a span text, and through both
// stream operators; its first eight bytes are also taken as a raw count.
// Beyond not crashing, leaking or hitting undefined behaviour, it checks
// the promises the header relies on: a date of 0 or more written in form
// 6 reads back to the same count, a span of 0 or more written in its
// compact text reads back to the same count, and a stream operator that
// leaves the stream good stands on the closing "}".

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "dts/date.h"
#include "dts/span.h"
#include "fuzz_check.h"

namespace {

void check_date(const DT::date& d) {
  if (!d.valid()) {
    FUZZ_CHECK(d.getstr(6).empty());
    return;
  }
  for (int form = -1; form <= 7; ++form) {
    (void)d.getstr(form);
    (void)d.rgetstr(form);
  }
  DT::date back;
  FUZZ_CHECK(back.set(d.getstr(6)));
  FUZZ_CHECK(back == d);
}

void check_span(const DT::time& t) {
  for (int form = -1; form <= 7; ++form) (void)t.rgetstr(form);
  const std::string text = t.get();
  FUZZ_CHECK(!text.empty());
  if (t.usec < 0) return;  // written, but not readable by design
  DT::time back;
  FUZZ_CHECK(back.set(text));
  FUZZ_CHECK(back == t);
}

template <class T>
void check_extractor(const std::string& text) {
  std::istringstream is(text);
  T value;
  is >> value;
  if (!is.fail()) FUZZ_CHECK(is.peek() == '}');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  DT::date d;
  if (d.set(text)) FUZZ_CHECK(d.valid());
  check_date(d);

  DT::time t;
  if (!t.set(text)) FUZZ_CHECK(t.usec == 0);
  check_span(t);

  check_extractor<DT::date>(text);
  check_extractor<DT::time>(text);

  if (size >= 8) {
    std::int64_t count = 0;
    std::memcpy(&count, data, sizeof count);
    check_date(DT::date{count});
    check_span(DT::time{count});
  }
  return 0;
}
