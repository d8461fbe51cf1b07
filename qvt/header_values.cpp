#include "qvt/header_values.h"

#include <istream>
#include <locale>
#include <ostream>
#include <sstream>
#include <type_traits>

namespace {

using ascii::is_space;

// Numbers in a header must read the same whatever locale the program or
// the caller's stream runs in, and whatever base flags the stream carries:
// the header is written in the classic locale, in decimal. The stream's
// own extraction is kept (its rules for signs, exponents and range are the
// ones the format relies on); only its locale and flags are swapped for
// the duration of one value.
class classic_numbers {
 public:
  explicit classic_numbers(std::istream& is) : is_(is), flags_(is.flags()) {
    is_.flags(std::ios_base::dec | std::ios_base::skipws);
    // imbue() is not free and the usual stream already is classic.
    if (is_.getloc() != std::locale::classic()) {
      old_ = is_.imbue(std::locale::classic());
      swapped_ = true;
    }
  }
  classic_numbers(const classic_numbers&) = delete;
  classic_numbers& operator=(const classic_numbers&) = delete;
  ~classic_numbers() {
    if (swapped_) is_.imbue(old_);
    is_.flags(flags_);
  }

 private:
  std::istream& is_;
  std::ios_base::fmtflags flags_;
  std::locale old_;
  bool swapped_ = false;
};

// Steps after the value itself: skip white space, then the next character
// must be the delimiter. A wrong character is consumed, so the caller's
// next read starts right behind it.
bool close_value(std::istream& is, char delim) {
  if (is.fail()) return false;
  char c = 0;
  while (is.get(c) && is_space(c)) {
  }
  return !is.fail() && c == delim;
}

bool read_string(std::istream& is, std::string& out, char delim,
                 bool verbatim) {
  out.clear();
  const int d = std::char_traits<char>::to_int_type(delim);
  bool after_blank = true;  // drops leading white space of a folded value
  char c = 0;
  while (is.get(c)) {
    if (c == delim) {
      // The stream is good here, so peek() cannot fail it; at the end of
      // the input it only sets eof, and the single delimiter closes.
      if (is.peek() != d) break;
      is.get();
      out += delim;
      after_blank = false;
    } else if (!verbatim && is_space(c)) {
      if (!after_blank) {
        out += ' ';
        after_blank = true;
      }
    } else {
      out += c;
      after_blank = false;
    }
  }
  if (!verbatim && after_blank && !out.empty()) out.pop_back();
  return !is.fail();
}

bool verbatim_key(const std::string& key) {
  return !key.empty() && key.back() == '*';
}

}  // namespace

template <class T>
bool val<T>::set(std::istream& is, char delim) {
  bool ok = false;
  if constexpr (std::is_same_v<T, std::string>) {
    ok = read_string(is, *target, delim, verbatim_key(key));
  } else if constexpr (std::is_arithmetic_v<T>) {
    {
      classic_numbers guard(is);
      is >> *target;
    }
    ok = close_value(is, delim);
  } else {
    // DT's extractors stop at "}" whatever delim is, and fail the stream
    // on text that does not parse.
    is >> *target;
    ok = close_value(is, delim);
  }
  state = ok ? 1 : -2;
  return ok;
}

template <class T>
std::string& val<T>::get() {
  if (state < 0) {
    text.clear();
    return text;
  }
  if constexpr (std::is_same_v<T, std::string>) {
    text = *target;
  } else {
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os << *target;
    text = os.str();
  }
  return text;
}

template class val<int>;
template class val<double>;
template class val<std::string>;
template class val<DT::date>;
template class val<DT::time>;

std::istream& operator>>(std::istream& is, basic_val& v) {
  v.set(is, '}');
  return is;
}

std::ostream& operator<<(std::ostream& os, const wrstr& w) {
  qvt_text::put_escaped(w.s, [&os](std::string_view part) {
    os.write(part.data(), static_cast<std::streamsize>(part.size()));
  });
  return os;
}
