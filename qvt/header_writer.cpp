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

#include "qvt/chan.h"
#include "qvt/encoding.h"
#include "qvt/header_values.h"
#include "qvt/path_name.h"
#include "qvt/qvt.h"

namespace {

// Appends " key{" ... "}\n" around the value forms below.
struct header_text {
  std::string out;

  void open(std::string_view key) {
    out += ' ';
    out += key;
    out += '{';
  }
  void end() { out += "}\n"; }

  void integer(std::string_view key, std::int32_t v) {
    open(key);
    out += std::to_string(v);
    end();
  }
  // "%g" with precision 6 in the classic locale; to_chars gives exactly
  // that, and "inf"/"nan" for values that are not finite.
  void real(std::string_view key, double v) {
    open(key);
    char buf[32];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    if (r.ec == std::errc{}) out.append(buf, r.ptr);
    end();
  }
  void string(std::string_view key, std::string_view v) {
    open(key);
    qvt_text::put_escaped(v, [this](std::string_view part) { out += part; });
    end();
  }
  void raw(std::string_view key, std::string_view v) {
    open(key);
    out += v;
    end();
  }
};

void channel_section(header_text& h, const chan& c) {
  h.out += "[channel]\n";
  h.integer("offset", c.offset);
  h.integer("length", c.length);
  h.integer("channel", c.channel);
  h.string("name", c.name);
  h.string("unit", c.unit);
  h.real("sensitivity", c.sensitivity);
  h.real("scale", c.scale);
  h.real("base", c.base);
  h.real("rotation", c.rotation);
  h.raw("delay", c.delay.get());
  h.raw("code", qvt_enc::name_of(c.code));
  h.string("comment*", c.comment);
  h.string("file", qvt_path::name_part(c.file));
}

}  // namespace

void chan::wrs(std::ostream& os) const {
  header_text h;
  channel_section(h, *this);
  os.write(h.out.data(), static_cast<std::streamsize>(h.out.size()));
}

void qvt::wrs(std::ostream& os, int type) const {
  header_text h;
  h.out += qvt_type_id[type == 1 ? 1 : 0];
  h.out += "\n[info]\n";
  h.integer("version", version);
  h.raw("date", date.getstr(6));
  h.raw("sampling", sampling.get());
  h.integer("length", length);
  h.integer("channels", static_cast<std::int32_t>(chans.size()));
  h.string("site", site);
  h.string("latitude", latitude);
  h.string("longitude", longitude);
  h.string("height", height);
  h.string("comment*", comment);
  h.string("file", qvt_path::name_part(file));
  os.write(h.out.data(), static_cast<std::streamsize>(h.out.size()));
  for (const auto& c : chans) c->wrs(os);
  os.write("[]\n", 3);
}
