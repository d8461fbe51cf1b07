// The header reader: the text of a QVT header after its magic, back into a
// data set record and its channels.
//
// The syntax is looser than what the writer produces: sections and entries
// in any order and number, any white space between them, entries left out.
// What it must hold is the end line "[]" and, in the info section, a file
// entry that names the header itself.

#include <algorithm>
#include <cstdint>
#include <istream>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>

#include "qvt/chan.h"
#include "qvt/encoding.h"
#include "qvt/header_keys.h"
#include "qvt/header_values.h"
#include "qvt/iqvt.h"
#include "qvt/path_name.h"
#include "qvt/status.h"

namespace {

using ascii::is_space;
using qvt_keys::kind;
using qvt_text::is_key_char;

constexpr int eof = std::char_traits<char>::eof();

// The next character without taking it. Unlike peek(), a stream that has
// only met the end of the input is not failed by the look: the end of the
// input is then told apart from a stream that failed before.
int look(std::istream& is) { return is.good() ? is.peek() : eof; }

void skip_space(std::istream& is) {
  for (int c = look(is); c != eof && is_space(static_cast<char>(c));
       c = look(is))
    is.ignore();
}

// The values of a section that are not a field of their own record: the
// encoding's name, the file's name, the channel count.
struct loose_values {
  std::string code;
  std::string file;
  int count = 0;
};

// The slots of one section, made from its key rows: each row's slot reads
// into the row's field of r, or into `loose` for the kinds that are
// checked or translated once the section is read.
template <class R, std::size_t N>
class section_slots {
 public:
  section_slots(R& r, const qvt_keys::key<R> (&keys)[N], loose_values& loose) {
    for (std::size_t i = 0; i < N; ++i) {
      const qvt_keys::key<R>& k = keys[i];
      owned_[i] = std::visit(
          [&](auto m) -> std::unique_ptr<basic_val> {
            using T = std::remove_reference_t<decltype(r.*m)>;
            switch (k.what) {
              case kind::code:
                return std::make_unique<val<std::string>>(k.text, &loose.code);
              case kind::file:
                return std::make_unique<val<std::string>>(k.text, &loose.file);
              case kind::count:
                return std::make_unique<val<int>>(k.text, &loose.count);
              default:
                if constexpr (std::is_same_v<T, qvt_keys::chan_list>)
                  return nullptr;  // only ever a count
                else
                  return std::make_unique<val<T>>(k.text, &(r.*m));
            }
          },
          k.member);
      slots_[i] = owned_[i].get();
    }
  }

  // Reads the section's entries, as iqvt::rdkey.
  int read(std::istream& is) {
    return iqvt::rdkey(static_cast<int>(N), slots_, is);
  }

 private:
  std::unique_ptr<basic_val> owned_[N];
  basic_val* slots_[N] = {};
};

}  // namespace

int iqvt::rds(std::istream& is) {
  char c = 0;
  do {
    if (!is.get(c)) return 0;
  } while (is_space(c));
  if (c != '[') return 0;
  do {
    if (!is.get(c)) return 0;
  } while (is_space(c));
  if (c == ']') return ' ';
  const unsigned char first = static_cast<unsigned char>(c);
  do {
    if (!is.get(c)) return 0;
  } while (c != ']');
  return (first >= 'A' && first <= 'Z') ? first - 'A' + 'a' : first;
}

int iqvt::rdkey(int n, basic_val** slots, std::istream& is) {
  std::string key;
  for (;;) {
    skip_space(is);
    if (is.fail() || look(is) == '[') return 0;

    key.clear();
    char c = 0;
    for (;;) {
      if (!is.get(c)) return -1;
      if (!is_key_char(c)) break;
      key += c;
    }
    if (c == '*') {
      key += '*';
      c = ' ';
    }
    while (is_space(c)) {
      if (!is.get(c)) return -1;
    }
    if (c != '{') return -2;

    basic_val* slot = nullptr;
    if (n < 0) {
      slot = slots[0];
    } else {
      for (int i = 0; i < n && slot == nullptr; ++i)
        if (slots[i]->key == key) slot = slots[i];
    }
    if (slot == nullptr) return -3;

    // The readers go by the stream alone: a value with a stray character
    // behind it leaves the stream good, and that character's successor is
    // read as the start of the next key.
    slot->set(is, '}');
    if (is.fail()) return -4;
  }
}

int chan::init(std::istream& is, const std::string& dir) {
  init();

  loose_values loose;
  const int r = section_slots(*this, qvt_keys::channel, loose).read(is);
  status = qvt_status::channel_syntax;
  if (r != 0) return r;
  // A header must not steer file access outside its own directory: a file
  // entry that reaches out of it fails like a section that cannot be read;
  // -6 tells it apart from the entry reader's own results.
  if (!qvt_path::bare_name(loose.file)) return -6;

  const qvt_enc::encoding* e = qvt_enc::by_name(loose.code);
  if (e == nullptr) {
    status = qvt_status::channel_code;
    return -5;
  }
  file = dir + loose.file;
  code = e->code;
  status = qvt_status::not_opened;
  return 0;
}

void iqvt::init(std::istream& is) {
  init();
  const std::string dir(qvt_path::dir_prefix(file));

  loose_values loose;
  section_slots info(*this, qvt_keys::info, loose);

  for (;;) {
    // rds gives 0 both for a broken section line and for a name that
    // starts with the byte 0; neither can be read on from.
    const int section = rds(is);
    if (section == 0) {
      status = qvt_status::header_syntax;
      return;
    }
    if (section == ' ') break;
    if (section == 'c') {
      auto c = std::make_unique<chan>(mode);
      c->init(is, dir);
      if (c->status > 0) {
        status = qvt_status::header_syntax;
        return;
      }
      chans.push_back(std::move(c));
    } else if (section == 'i') {
      if (info.read(is) != 0) {
        status = qvt_status::header_syntax;
        return;
      }
    }
    // Any other section is skipped; it can hold no entries, since the next
    // thing rds accepts is another "[".
  }

  if (loose.file != qvt_path::name_part(file)) {
    status = qvt_status::header_name;
    return;
  }
  if (sampling.usec == 0) {
    status = qvt_status::zero_sampling;
    return;
  }
  // Offsets and lengths come from the text and may be anything an int
  // holds; their sum must not overflow.
  std::int64_t end = 0;
  for (const auto& c : chans)
    end = std::max(end, std::int64_t{c->offset} + c->length);
  length = static_cast<int>(
      std::min<std::int64_t>(end, std::numeric_limits<int>::max()));
  status = qvt_status::ok;
}
