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
#include <iterator>
#include <limits>
#include <memory>
#include <string>

#include "qvt/chan.h"
#include "qvt/encoding.h"
#include "qvt/header_values.h"
#include "qvt/iqvt.h"
#include "qvt/path_name.h"
#include "qvt/status.h"

namespace {

using ascii::is_space;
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

  std::string code_text;
  std::string file_name;
  val<int> s_offset("offset", &offset);
  val<int> s_length("length", &length);
  val<int> s_channel("channel", &channel);
  val<std::string> s_name("name", &name);
  val<std::string> s_unit("unit", &unit);
  val<double> s_sensitivity("sensitivity", &sensitivity);
  val<double> s_scale("scale", &scale);
  val<double> s_base("base", &base);
  val<double> s_rotation("rotation", &rotation);
  val<DT::time> s_delay("delay", &delay);
  val<std::string> s_code("code", &code_text);
  val<std::string> s_comment("comment*", &comment);
  val<std::string> s_file("file", &file_name);
  basic_val* slots[] = {&s_offset,   &s_length,      &s_channel, &s_name,
                        &s_unit,     &s_sensitivity, &s_scale,   &s_base,
                        &s_rotation, &s_delay,       &s_code,    &s_comment,
                        &s_file};

  const int r = iqvt::rdkey(static_cast<int>(std::size(slots)), slots, is);
  status = qvt_status::channel_syntax;
  if (r != 0) return r;
  // A header must not steer file access outside its own directory: a file
  // entry that reaches out of it fails like a section that cannot be read;
  // -6 tells it apart from the entry reader's own results.
  if (!qvt_path::bare_name(file_name)) return -6;

  const qvt_enc::encoding* e = qvt_enc::by_name(code_text);
  if (e == nullptr) {
    status = qvt_status::channel_code;
    return -5;
  }
  file = dir + file_name;
  code = e->code;
  status = qvt_status::not_opened;
  return 0;
}

void iqvt::init(std::istream& is) {
  init();
  const std::string dir(qvt_path::dir_prefix(file));

  int channels = 0;
  std::string file_entry;
  val<int> s_version("version", &version);
  val<DT::date> s_date("date", &date);
  val<DT::time> s_sampling("sampling", &sampling);
  val<int> s_length("length", &length);
  val<int> s_channels("channels", &channels);
  val<std::string> s_site("site", &site);
  val<std::string> s_latitude("latitude", &latitude);
  val<std::string> s_longitude("longitude", &longitude);
  val<std::string> s_height("height", &height);
  val<std::string> s_comment("comment*", &comment);
  val<std::string> s_file("file", &file_entry);
  basic_val* slots[] = {&s_version,  &s_date,    &s_sampling, &s_length,
                        &s_channels, &s_site,    &s_latitude, &s_longitude,
                        &s_height,   &s_comment, &s_file};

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
      if (rdkey(static_cast<int>(std::size(slots)), slots, is) != 0) {
        status = qvt_status::header_syntax;
        return;
      }
    }
    // Any other section is skipped; it can hold no entries, since the next
    // thing rds accepts is another "[".
  }

  if (file_entry != qvt_path::name_part(file)) {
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
