/*
 * Reads a JSON text into a tree of json values by recursive descent. One cursor and one line count
 * run through the text: value() looks at the character reached and hands over to the reader for
 * that kind, and arrays and objects call it again for what they hold. A false is passed straight
 * up, so parse_json gives a whole tree or nothing, with the line the cursor had reached.
 */
#include "driver/records/json.h"

#include <charconv>
#include <cstdint>

namespace {

class parser {
 public:
  explicit parser(std::string_view t) : t_(t) {}

  bool value(json& v, int depth) {
    // The outermost value has depth 0, so one at depth 64 is still read and one at 65 refused. The
    // limit keeps a long run of '[' from using up the stack.
    if (depth > 64) return false;  // no report nests this deep
    blanks();
    if (p_ >= t_.size()) return false;
    v.line = line_;
    const char c = t_[p_];
    if (c == '{') return object(v, depth);
    if (c == '[') return array(v, depth);
    if (c == '"') {
      v.kind = json::string;
      return string(v.text);
    }
    if (word("null")) return true;
    if (word("true")) {
      v.kind = json::boolean;
      v.flag = true;
      return true;
    }
    if (word("false")) {
      v.kind = json::boolean;
      return true;
    }
    return number(v);
  }
  bool at_end() {
    blanks();
    return p_ == t_.size();
  }
  // The line of the place reached.
  int line() const { return line_; }

 private:
  // The one place where lines are counted: a raw line break inside a string is refused, so none is
  // passed over elsewhere.
  void blanks() {
    while (p_ < t_.size() &&
           (t_[p_] == ' ' || t_[p_] == '\n' || t_[p_] == '\r' || t_[p_] == '\t'))
      if (t_[p_++] == '\n') ++line_;
  }
  bool take(char c) {
    blanks();
    if (p_ < t_.size() && t_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  bool word(std::string_view w) {
    if (t_.substr(p_, w.size()) != w) return false;
    p_ += w.size();
    return true;
  }
  bool number(json& v) {
    const char* b = t_.data() + p_;
    const char* e = t_.data() + t_.size();
    // from_chars also takes "nan", "inf" and ".5", which JSON has not: a
    // number begins with a digit or a minus and a digit.
    const char* d = *b == '-' ? b + 1 : b;
    if (d == e || *d < '0' || *d > '9') return false;
    // A number beyond the range of a double, such as 1e999, comes back as an error and is refused.
    const auto r = std::from_chars(b, e, v.number_value);
    if (r.ec != std::errc{} || r.ptr == b) return false;
    p_ += static_cast<std::size_t>(r.ptr - b);
    v.kind = json::number;
    v.text.assign(b, r.ptr);
    return true;
  }
  static void put_utf8(std::string& s, unsigned c) {
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | c >> 6);
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Three bytes are enough, since four hex digits reach FFFF at most: 20AC gives E2 82 AC.
      s += static_cast<char>(0xE0 | c >> 12);
      s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  bool string(std::string& s) {
    ++p_;  // the opening quote
    while (p_ < t_.size()) {
      const char c = t_[p_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        s += c;
        continue;
      }
      if (p_ >= t_.size()) return false;
      const char e = t_[p_++];
      switch (e) {
        case '"': case '\\': case '/': s += e; break;
        case 'b': s += '\b'; break;
        case 'f': s += '\f'; break;
        case 'n': s += '\n'; break;
        case 'r': s += '\r'; break;
        case 't': s += '\t'; break;
        case 'u': {
          unsigned code = 0;
          if (p_ + 4 > t_.size()) return false;
          const auto r = std::from_chars(t_.data() + p_, t_.data() + p_ + 4, code, 16);
          if (r.ec != std::errc{} || r.ptr != t_.data() + p_ + 4) return false;
          p_ += 4;
          // The reports write \u00XX for a byte that is no UTF-8: the byte.
          if (code < 0x100 && code >= 0x80)
            s += static_cast<char>(code);
          else
            put_utf8(s, code);
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool array(json& v, int depth) {
    ++p_;
    v.kind = json::array;
    if (take(']')) return true;
    do {
      v.items.emplace_back();
      // A comma calls for another value, so "[1,]" is refused here: ']' begins none.
      if (!value(v.items.back(), depth + 1)) return false;
    } while (take(','));
    return take(']');
  }
  bool object(json& v, int depth) {
    ++p_;
    v.kind = json::object;
    if (take('}')) return true;
    do {
      blanks();
      std::string key;
      if (p_ >= t_.size() || t_[p_] != '"' || !string(key) || !take(':'))
        return false;
      // Asked before members[key] below makes the entry; the other way round no key would get into
      // `keys`.
      if (!v.members.contains(key)) v.keys.push_back(key);
      if (!value(v.members[key], depth + 1)) return false;
    } while (take(','));
    return take('}');
  }

  std::string_view t_;
  std::size_t p_ = 0;
  int line_ = 1;
};

}  // namespace

const json& json::at(const std::string& key) const {
  // One null value shared by all misses: the reference outlives the call, and a chain such as
  // at("a").at("b") with no "a" ends in null again.
  static const json none;
  const auto it = members.find(key);
  return it == members.end() ? none : it->second;
}

std::optional<json> parse_json(std::string_view text, int* failed_line) {
  parser p(text);
  json v;
  // Only blanks may follow the value: "{} x" is refused by at_end().
  if (!p.value(v, 0) || !p.at_end()) {
    if (failed_line != nullptr) *failed_line = p.line();
    return std::nullopt;
  }
  return v;
}
