// The header writer: qvt::wrs and chan::wrs.
//
// The header is built as one string and handed to the stream in one
// write; the stream's state is left for the caller (qvt::close) to check.
// Every value form is produced here without the stream's formatting, so
// neither the global locale nor the stream's flags can change a byte.
#include <charconv>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "qvt/chan.h"
#include "qvt/encoding.h"
#include "qvt/header_keys.h"
#include "qvt/header_values.h"
#include "qvt/path_name.h"
#include "qvt/qvt.h"

namespace {

using qvt_keys::kind;

// The value forms of the entries, appended to the header text.
struct header_text {
  std::string out;

  void integer(std::int32_t v) { out += std::to_string(v); }
  // "%g" with precision 6 in the classic locale; to_chars gives exactly
  // that, and "inf"/"nan" for values that are not finite.
  void real(double v) {
    char buf[32];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    if (r.ec == std::errc{}) out.append(buf, r.ptr);
  }
  void string(std::string_view v) {
    qvt_text::put_escaped(v, [this](std::string_view part) { out += part; });
  }

  // One value of a field, in the form its kind gives it.
  void value(kind what, int v) {
    if (what == kind::code)
      out += qvt_enc::name_of(v);
    else
      integer(v);
  }
  void value(kind, double v) { real(v); }
  void value(kind what, const std::string& v) {
    string(what == kind::file ? qvt_path::name_part(v) : v);
  }
  void value(kind, const DT::date& v) { out += v.getstr(6); }
  void value(kind, const DT::time& v) { out += v.get(); }
  void value(kind, const qvt_keys::chan_list& v) {
    integer(static_cast<std::int32_t>(v.size()));
  }

  // " key{value}" and a line feed for every row, in the rows' order.
  template <class R, std::size_t N>
  void section(const R& r, const qvt_keys::key<R> (&keys)[N]) {
    for (const auto& k : keys) {
      out += ' ';
      out += k.text;
      out += '{';
      std::visit([&](auto m) { value(k.what, r.*m); }, k.member);
      out += "}\n";
    }
  }
};

}  // namespace

void chan::wrs(std::ostream& os) const {
  header_text h;
  h.out += "[channel]\n";
  h.section(*this, qvt_keys::channel);
  os.write(h.out.data(), static_cast<std::streamsize>(h.out.size()));
}

void qvt::wrs(std::ostream& os, int type) const {
  header_text h;
  h.out += qvt_type_id[type == 1 ? 1 : 0];
  h.out += "\n[info]\n";
  h.section<iqvt>(*this, qvt_keys::info);
  os.write(h.out.data(), static_cast<std::streamsize>(h.out.size()));
  for (const auto& c : chans) c->wrs(os);
  os.write("[]\n", 3);
}
