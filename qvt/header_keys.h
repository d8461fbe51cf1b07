// The keys of the header's two section kinds, one row a key.
//
// The writer writes a section's entries in the order of its rows, the
// reader reads the same rows back, and a data set or channel made from a
// template copies the rows marked for it; so a key is added as one row.
//
// A row names the key as written (a final "*" marks a verbatim string),
// the record's field it stands for and the kind of value, which says how
// the field is written and read where the field's type alone does not.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "dts/date.h"
#include "dts/span.h"
#include "qvt/chan.h"
#include "qvt/iqvt.h"

namespace qvt_keys {

enum class kind {
  integer,  // int, in decimal
  real,     // double, six significant digits
  text,     // string, "}" doubled; folded when read, unless the key ends
            // in "*"
  date,     // DT::date, date form 6
  span,     // DT::time, compact span text
  code,     // int sample encoding, by its name (qvt/encoding.h)
  file,     // path, by its name part; read back as a bare name
  count,    // the channels, by their number; read and not used
};

using chan_list = std::vector<std::unique_ptr<chan>>;

template <class R>
using field = std::variant<int R::*, double R::*, std::string R::*,
                           DT::date R::*, DT::time R::*, chan_list R::*>;

template <class R>
struct key {
  const char* text;    // as written, a final "*" included
  field<R> member;
  kind what;
  // A copy made from a template (chan(base, tmpl, ...), iqvt::init(path,
  // tmpl, ...)) takes this value; where the samples lie, which file holds
  // them and the channel number are the copy's own.
  bool from_template;
};

// The [info] section, in written order.
inline constexpr key<iqvt> info[] = {
    {"version", &iqvt::version, kind::integer, true},
    {"date", &iqvt::date, kind::date, true},
    {"sampling", &iqvt::sampling, kind::span, true},
    {"length", &iqvt::length, kind::integer, true},
    {"channels", &iqvt::chans, kind::count, false},
    {"site", &iqvt::site, kind::text, true},
    {"latitude", &iqvt::latitude, kind::text, true},
    {"longitude", &iqvt::longitude, kind::text, true},
    {"height", &iqvt::height, kind::text, true},
    {"comment*", &iqvt::comment, kind::text, true},
    {"file", &iqvt::file, kind::file, false},
};

// A [channel] section, in written order.
inline constexpr key<chan> channel[] = {
    {"offset", &chan::offset, kind::integer, false},
    {"length", &chan::length, kind::integer, false},
    {"channel", &chan::channel, kind::integer, false},
    {"name", &chan::name, kind::text, true},
    {"unit", &chan::unit, kind::text, true},
    {"sensitivity", &chan::sensitivity, kind::real, true},
    {"scale", &chan::scale, kind::real, true},
    {"base", &chan::base, kind::real, true},
    {"rotation", &chan::rotation, kind::real, true},
    {"delay", &chan::delay, kind::span, true},
    {"code", &chan::code, kind::code, true},
    {"comment*", &chan::comment, kind::text, true},
    {"file", &chan::file, kind::file, false},
};

// Copies the values of the rows marked from_template.
template <class R, std::size_t N>
void copy_from_template(R& to, const R& from, const key<R> (&keys)[N]) {
  for (const key<R>& k : keys) {
    if (!k.from_template) continue;
    std::visit(
        [&](auto m) {
          // The channels are copied one by one, by the caller.
          if constexpr (!std::is_same_v<decltype(m), chan_list R::*>)
            to.*m = from.*m;
        },
        k.member);
  }
}

}  // namespace qvt_keys
