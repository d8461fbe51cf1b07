/*
 * Rebuilds a station's report from its JSON text. parse_report turns away text that is not one
 * object; about_of and record_of then walk the tree and pass its values through one shared
 * `reader`, which copies a value out when its kind fits and otherwise clears as_written. Reading
 * goes on after a mismatch, so the flag is final only after the last read. Links between files and
 * data sets, paths and base names in the text, become indexes into the record's vectors.
 */
#include "mtsurvey/report_reader.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/records/json.h"

namespace {

namespace k = report_key;

// No method sets the flag back to true, so one reader has to serve the whole report.
class reader {
 public:
  bool as_written = true;

  void text(const json& v, std::string& out) {
    if (v.kind == json::string)
      out = v.text;
    else
      as_written = false;
  }
  // A string or null (the empty text).
  void text_or_null(const json& v, std::string& out) {
    // Null leaves `out` as it was, so callers pass a newly made field or string.
    if (v.kind != json::null) text(v, out);
  }
  // A whole number as the writer writes it: no sign but a minus, no
  // fraction, no exponent, no leading zero.
  template <class T>
  void integer(const json& v, T& out) {
    T n{};
    const char* end = v.text.data() + v.text.size();
    const auto r = std::from_chars(v.text.data(), end, n);
    // Comparing with to_string refuses what from_chars alone would take: "007" reads as 7 and "-0"
    // as 0, and neither is written back the same. "1.0" stops at the point, short of `end`, and a
    // number too large for T sets r.ec.
    if (v.kind == json::number && r.ec == std::errc{} && r.ptr == end &&
        std::to_string(n) == v.text)
      out = n;
    else
      as_written = false;
  }
  void strings(const json& v, std::vector<std::string>& out) {
    if (v.kind != json::array) as_written = false;
    // The entry is added before its kind is checked, so a non-string item leaves an empty text in
    // its place.
    for (const json& item : v.items) text(item, out.emplace_back());
  }
  // The reference points into the parsed tree and is good only while that tree lives.
  const std::vector<json>& items(const json& v) {
    if (v.kind != json::array) as_written = false;
    return v.items;
  }
};

report_about about_of(const json& r, reader& in) {
  report_about a;
  // A report that does not tell its status tells no success.
  a.exit_status = -1;
  in.text(r.at(k::input), a.input);
  in.text(r.at(k::output), a.output);
  in.text(r.at(k::station), a.station);
  in.integer(r.at(k::components), a.components);
  in.strings(r.at(k::options), a.options);
  if (const json& row = r.at(k::sheet_row); row.kind == json::object) {
    // Made before the loop, so an empty object gives a row without columns, distinct from null,
    // which gives no row.
    a.sheet_row.emplace();
    for (const std::string& name : row.keys)
      in.text(row.at(name), a.sheet_row->emplace_back(name, "").second);
  } else if (row.kind != json::null) {
    in.as_written = false;
  }
  in.integer(r.at(k::exit_status), a.exit_status);
  const auto stamped = [&](const json& v, std::vector<report_about::input_file>& out) {
    for (const json& f : in.items(v)) {
      report_about::input_file& file = out.emplace_back();
      in.text(f.at(k::path), file.path);
      in.integer(f.at(k::size), file.size);
      in.integer(f.at(k::mtime_ns), file.mtime_ns);
    }
  };
  stamped(r.at(k::inputs), a.inputs);
  // Written only when a response file was read.
  if (r.at(k::responses).kind != json::null) stamped(r.at(k::responses), a.responses);
  return a;
}

file_record::state_kind state_of(const json& v, reader& in) {
  // A text that matches none of the three falls to not_converted, so an unknown state does not
  // pass for a converted file.
  for (const file_record::state_kind s :
       {file_record::converted, file_record::failed, file_record::not_converted})
    if (v.kind == json::string && v.text == file_state_text(s)) return s;
  in.as_written = false;
  return file_record::not_converted;
}

// The order matters: data sets are read before the files, because a file finds its data set by
// base name in c.sets, and the sets' own file lists are resolved last, by path in c.files.
conversion_record record_of(const json& r, reader& in) {
  conversion_record c;
  const std::vector<json>& files = in.items(r.at(k::files));
  const std::vector<json>& sets = in.items(r.at(k::data_sets));
  const auto missing_of = [&](const json& s, auto& out) {
    const json& missing = s.at(k::missing);
    if (missing.kind != json::object) in.as_written = false;
    for (const std::string& name : missing.keys)
      in.integer(missing.at(name), out.emplace_back(name, 0).second);
  };
  for (const json& s : sets) {
    set_record& set = c.sets.emplace_back();
    in.text(s.at(k::base), set.base);
    in.integer(s.at(k::samples), set.samples);
    std::string position;
    in.text_or_null(s.at(k::position), position);
    // Null leaves the text empty and so gives none.
    set.position = position == "record"  ? position_source::record
                   : position == "sheet" ? position_source::sheet
                                         : position_source::none;
    missing_of(s, set.missing);
    in.integer(s.at(k::missing_seconds), set.missing_seconds);
  }
  // Kept data sets are given back whole, their start too: a later
  // report lists them again as they were.
  if (const json& kept = r.at(k::kept); kept.kind != json::null)
    for (const json& s : in.items(kept)) {
      kept_set& set = c.kept.emplace_back();
      in.text(s.at(k::base), set.base);
      in.strings(s.at(k::files), set.files);
      in.text_or_null(s.at(k::start), set.start);
      in.integer(s.at(k::samples), set.samples);
      in.text_or_null(s.at(k::position), set.position);
      missing_of(s, set.missing);
      in.integer(s.at(k::missing_seconds), set.missing_seconds);
    }
  for (const json& f : files) {
    file_record& file = c.files.emplace_back();
    in.text(f.at(k::path), file.path);
    file.state = state_of(f.at(k::status), in);
    in.text_or_null(f.at(k::message), file.message);
    in.integer(f.at(k::records), file.records);
    in.integer(f.at(k::lines_not_records), file.lines_not_records);
    in.integer(f.at(k::bad_values), file.bad_values);
    in.integer(f.at(k::repeated_seconds), file.repeated_seconds);
    in.integer(f.at(k::stray_records), file.stray_records);
    std::string base;
    in.text_or_null(f.at(k::data_set), base);
    // With bases "a" and "b" in c.sets, a file naming "b" gets index 1. A null data set leaves
    // `base` empty, and the file keeps its default index.
    for (std::size_t i = 0; !base.empty() && i < c.sets.size(); ++i)
      if (c.sets[i].base == base) file.data_set = static_cast<int>(i);
  }
  // A data set's files by their paths, which a listing gives once each.
  for (std::size_t i = 0; i < sets.size(); ++i) {
    // sets[i] and c.sets[i] are the same data set: the first loop added one entry for each item,
    // in order.
    std::vector<std::string> paths;
    in.strings(sets[i].at(k::files), paths);
    for (const std::string& p : paths)
      for (std::size_t f = 0; f < c.files.size(); ++f)
        if (c.files[f].path == p) c.sets[i].files.push_back(f);
  }
  return c;
}

}  // namespace

std::optional<station_report> parse_report(std::string_view text) {
  const std::optional<json> r = parse_json(text);
  if (!r || r->kind != json::object) return std::nullopt;
  reader in;
  station_report s;
  s.about = about_of(*r, in);
  s.record = record_of(*r, in);
  // Runs over the same items as record_of, so set_starts[i] belongs to record.sets[i].
  for (const json& d : r->at(report_key::data_sets).items)
    in.text_or_null(d.at(report_key::start), s.set_starts.emplace_back());
  // Copied last, since any read above may clear it.
  s.as_written = in.as_written;
  return s;
}
