// Typed value slots of the header reader, and the escaping string writer.
//
// A header section is a list of entries key{value}. The reader reads each
// section against a small table of slots: a slot knows its key and the
// field it fills, and turns the text of one entry into a value of its type.
//
//   int version = 0;
//   std::string comment;
//   val<int> v("version", &version);
//   val<std::string> c("comment*", &comment);   // "*": kept verbatim
//   basic_val* slots[] = {&v, &c};
//   int r = iqvt::rdkey(2, slots, is);           // 0 at the next "[" line
//
// A value is closed by "}"; "}}" inside a string value stands for one "}".
// String values of keys without the final "*" are folded: outer white
// space dropped, inner runs of white space turned into one blank.
// Numbers are read as formatted extraction does in the classic locale.
//
// set() reports through its result and `state`; whether the input can go
// on being read is told by the stream's own state only (a number followed
// by a stray character leaves the stream good, a date that does not parse
// fails it).
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

#include "dts/ascii.h"
#include "dts/date.h"
#include "dts/span.h"

namespace qvt_text {

// White space of the header text is ascii::is_space, in every locale.
// A key is made of letters and digits, ASCII only.
constexpr bool is_key_char(char c) {
  return ascii::is_alpha(c) || ascii::is_digit(c);
}

// A string as a header value: hands put the pieces of s in order, with
// every "}" doubled and nothing else changed, so that a writer copies the
// runs between braces whole instead of a character at a time.
template <class Put>
void put_escaped(std::string_view s, Put&& put) {
  std::string_view::size_type from = 0;
  for (auto i = s.find('}'); i != std::string_view::npos;
       i = s.find('}', from)) {
    put(s.substr(from, i + 1 - from));
    put(std::string_view("}"));
    from = i + 1;
  }
  put(s.substr(from));
}

}  // namespace qvt_text

class basic_val {
 public:
  std::string key;  // as written in a header, a final "*" included
  int state = -1;   // -1 not read yet, 1 last read good, -2 last read failed

  explicit basic_val(std::string k) : key(std::move(k)) {}
  basic_val(const basic_val&) = delete;
  basic_val& operator=(const basic_val&) = delete;
  virtual ~basic_val() = default;

  // Reads the value text of one entry (after its "{") into the target;
  // true when it was read and closed by delim.
  virtual bool set(std::istream& is, char delim) = 0;
  // The value in the header's value form ("}" not doubled); empty when the
  // slot was never read or its last read failed. Valid until the next get.
  virtual std::string& get() = 0;
};

// The slot for one value type: int, double, std::string, DT::date, DT::time.
template <class T>
class val final : public basic_val {
 public:
  T* target;         // not owned
  std::string text;  // what get() last produced

  val(std::string k, T* t) : basic_val(std::move(k)), target(t) {}

  bool set(std::istream& is, char delim) override;
  std::string& get() override;
};

extern template class val<int>;
extern template class val<double>;
extern template class val<std::string>;
extern template class val<DT::date>;
extern template class val<DT::time>;

// Reads one slot with the delimiter "}"; the result of set is dropped, the
// stream's state tells the rest.
std::istream& operator>>(std::istream& is, basic_val& v);

// A string as a header value: every "}" doubled, nothing else changed.
//   os << " name{" << wrstr(c.name) << "}\n";
struct wrstr {
  const std::string& s;  // not owned
  explicit wrstr(const std::string& str) : s(str) {}
};
std::ostream& operator<<(std::ostream& os, const wrstr& w);
