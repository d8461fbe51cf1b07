// The value text of a header entry, which stands between braces: the date
// and span stream operators read up to the closing '}' and leave it in the
// stream for the header reader. Internal to the date library.
#pragma once

#include <istream>
#include <string>

namespace DT::detail {

// Takes the characters up to the next '}'; false when the stream was
// already failed or the input ended (or a read failed) before a '}', so
// that a value cut off by the end of the file is never taken as complete.
inline bool take_braced(std::istream& is, std::string& text) {
  using traits = std::istream::traits_type;
  text.clear();
  if (is.rdstate() & (std::ios::failbit | std::ios::badbit)) return false;
  for (;;) {
    const traits::int_type c = is.peek();
    if (traits::eq_int_type(c, traits::eof())) return false;
    if (traits::to_char_type(c) == '}') return true;
    text.push_back(traits::to_char_type(c));
    is.ignore();
  }
}

}  // namespace DT::detail
