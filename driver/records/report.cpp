/*
 * Turns a conversion's record into the text of the JSON report, and puts such a text in place as a
 * file. report_json builds the whole text in memory, with free texts going through json_string and
 * dates through iso_utc. report_file knows nothing of the contents: open() makes a temporary file
 * beside the report, commit() writes, closes and renames it, and the destructor removes it when
 * commit() was not reached. The report's own name is thus only ever given to a fully written file.
 */
#include "driver/records/report.h"

#include <cstddef>
#include <filesystem>
#include <system_error>

#include "driver/platform/platform.h"
#include "mtconv_version.h"

namespace {

// The length of the UTF-8 sequence at s[i], or 0 when none begins there.
std::size_t utf8_length(const std::string& s, std::size_t i) {
  const auto b = [&](std::size_t k) {
    return static_cast<unsigned char>(s[k]);
  };
  const unsigned char c = b(i);
  std::size_t n;
  // The smallest code that needs n bytes. A smaller one is an overlong form: E0 80 80 decodes to
  // 0, below 0x800, and is refused.
  unsigned lowest;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    lowest = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    lowest = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    lowest = 0x10000;
  } else {
    // A continuation byte, C0 or C1 (which could only begin overlong forms), or F5 and above
    // (beyond Unicode).
    return 0;
  }
  // A sequence cut off by the end of the text is refused before the loop reads its bytes.
  if (i + n > s.size()) return 0;
  // The mask leaves the first byte's payload: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E2 82 AC
  // starts with 2, goes on to 0x82 and ends as 0x20AC.
  unsigned code = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    code = code << 6 | (b(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and code points beyond Unicode.
  if (code < lowest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
    return 0;
  return n;
}

// Writes two hex digits only, so `code` has to be below 0x100; json_string passes single bytes.
void put_code(std::string& out, unsigned code) {
  static constexpr char hex[] = "0123456789abcdef";
  out += "\\u00";
  out += hex[code >> 4 & 0xF];
  out += hex[code & 0xF];
}

std::string number(std::uint64_t v) { return std::to_string(v); }

// A date, or null when there is none.
std::string time_or_null(const DT::date& d) {
  return d.valid() ? json_string(iso_utc(d)) : "null";
}

// A member's key and its colon: `"key": `.
std::string key(const char* name) {
  // The name is not escaped: it has to be plain text without quotes or backslashes.
  std::string t = "\"";
  return t.append(name).append("\": ");
}

// The first member of a line's object, and the members after it.
std::string first(const char* name) { return std::string("{").append(key(name)); }
std::string next(const char* name) { return std::string(", ").append(key(name)); }

std::string strings(const std::vector<std::string>& v) {
  std::string t = "[";
  for (std::size_t i = 0; i < v.size(); ++i)
    t += (i > 0 ? ", " : "") + json_string(v[i]);
  return t + "]";
}

// Where a header's position came from, as a JSON value.
const char* position_text(position_source p) {
  // The texts carry their own quotes, so that they and the bare null can be pasted in alike.
  switch (p) {
    case position_source::record: return "\"record\"";
    case position_source::sheet: return "\"sheet\"";
    case position_source::none: break;
  }
  return "null";
}

}  // namespace

const char* file_state_text(file_record::state_kind s) {
  switch (s) {
    case file_record::converted: return "converted";
    case file_record::failed: return "failed";
    case file_record::not_converted: return "not converted";
  }
  return "not converted";
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Quotes, backslashes and control characters have to be tested before utf8_length, which takes
    // every byte below 0x80 as a sequence of one and would let them through unescaped.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      put_code(out, c);
      ++i;
    } else if (const std::size_t n = utf8_length(text, i); n > 0) {
      out.append(text, i, n);
      i += n;
    } else {
      put_code(out, c);  // a byte that is no UTF-8: its value
      ++i;
    }
  }
  return out + "\"";
}

std::string iso_utc(const DT::date& d) {
  int f[7];  // day, month, year, hour, minute, second, microsecond
  d.getnc(f);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d",
                        f[2], f[1], f[0], f[3], f[4], f[5]);
  // Trailing zeros are dropped while the width keeps the leading ones: 250000 is written .25, and
  // 5000 becomes 5 with 3 digits, .005. The test for 0 is needed, as the loop would never end on
  // it.
  if (f[6] != 0) {
    int us = f[6], digits = 6;
    while (us % 10 == 0) {
      us /= 10;
      --digits;
    }
    n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n),
                       ".%0*d", digits, us);
  }
  return std::string(buf, static_cast<std::size_t>(n)) + "Z";
}

std::string report_json(const report_about& a, const conversion_record& r) {
  namespace k = report_key;
  // A member of the report's object, on a line of its own.
  const auto line = [](const char* name) { return "  " + key(name); };
  // Each member below ends in a comma and a line break except missing_seconds, which closes the
  // object. A new member therefore goes before that one.
  std::string t = "{\n";
  t += line(k::mtconv) + json_string(mtconv_version) + ",\n";
  t += line(k::input) + json_string(a.input) + ",\n";
  t += line(k::output) + json_string(a.output) + ",\n";
  t += line(k::station) + json_string(a.station) + ",\n";
  t += line(k::components) + std::to_string(a.components) + ",\n";
  t += line(k::options) + strings(a.options) + ",\n";
  // Without a sheet row the member is left out, not written as null; json::at gives a reader null
  // either way.
  if (a.sheet_row) {
    t += line(k::sheet_row) + "{";
    for (std::size_t i = 0; i < a.sheet_row->size(); ++i)
      t += (i > 0 ? ", " : "") + json_string((*a.sheet_row)[i].first) + ": " +
           json_string((*a.sheet_row)[i].second);
    t += "},\n";
  }
  // Files with their stamps, one a line.
  const auto stamped = [&](const char* name, const std::vector<report_about::input_file>& v) {
    // The closing bracket gets a line of its own only when there are entries: an empty list is
    // written as [] on one line.
    t += line(name) + "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
      const auto& in = v[i];
      t += std::string(i > 0 ? ",\n" : "\n") + "    " + first(k::path) +
           json_string(in.path) + next(k::size) + number(in.size) +
           next(k::mtime_ns) + std::to_string(in.mtime_ns) + "}";
    }
    t += v.empty() ? "],\n" : "\n  ],\n";
  };
  if (!a.responses.empty()) stamped(k::responses, a.responses);
  t += line(k::exit_status) + std::to_string(a.exit_status) + ",\n";
  stamped(k::inputs, a.inputs);
  t += line(k::files) + "[";
  for (std::size_t i = 0; i < r.files.size(); ++i) {
    const file_record& f = r.files[i];
    // A file's data set is given by its base name. Any data_set that is not negative is used as an
    // index into r.sets unchecked, so it has to be a valid one.
    t += std::string(i > 0 ? ",\n" : "\n") + "    " + first(k::path) +
         json_string(f.path) + next(k::status) + "\"" +
         file_state_text(f.state) + "\"" + next(k::message) +
         (f.message.empty() ? "null" : json_string(f.message)) +
         next(k::records) + number(f.records) + next(k::lines_not_records) +
         number(f.lines_not_records) + next(k::bad_values) +
         number(f.bad_values) + next(k::repeated_seconds) +
         number(f.repeated_seconds) + next(k::stray_records) +
         number(f.stray_records) + next(k::skipped_records) +
         number(f.skipped_records) + next(k::layout) +
         (f.layout == nullptr ? "null" : json_string(f.layout)) +
         next(k::start) + time_or_null(f.start) +
         next(k::end) + time_or_null(f.end) + next(k::data_set) +
         (f.data_set < 0
              ? "null"
              : json_string(r.sets[static_cast<std::size_t>(f.data_set)].base)) +
         "}";
  }
  t += r.files.empty() ? "],\n" : "\n  ],\n";
  // The data sets this run wrote; those kept are not counted in all.
  std::int64_t missing_seconds = 0;
  // `start` and `position` come as finished JSON, quoted or null, and are pasted in as they are;
  // `base`, the file paths and the channel names come raw and are quoted here.
  const auto data_set = [&](const std::string& base,
                            const std::vector<std::string>& files,
                            const std::string& start, std::int64_t samples,
                            const std::string& position,
                            const std::vector<std::pair<std::string, std::int64_t>>& missing,
                            std::int64_t seconds) {
    std::string d = first(k::base) + json_string(base) + next(k::files) +
                    strings(files) + next(k::start) + start + next(k::samples) +
                    std::to_string(samples) + next(k::position) + position +
                    next(k::missing) + "{";
    for (std::size_t c = 0; c < missing.size(); ++c)
      d += (c > 0 ? ", " : "") + json_string(missing[c].first) + ": " +
           std::to_string(missing[c].second);
    return d + "}" + next(k::missing_seconds) + std::to_string(seconds) + "}";
  };
  t += line(k::data_sets) + "[";
  for (std::size_t i = 0; i < r.sets.size(); ++i) {
    const set_record& s = r.sets[i];
    std::vector<std::string> files;
    // The record holds indices into r.files, the report the paths, so that it can be read without
    // counting entries.
    for (const std::size_t f : s.files) files.push_back(r.files[f].path);
    missing_seconds += s.missing_seconds;
    t += std::string(i > 0 ? ",\n" : "\n") + "    " +
         data_set(s.base, files, time_or_null(s.start), s.samples,
                  position_text(s.position), s.missing, s.missing_seconds);
  }
  t += r.sets.empty() ? "],\n" : "\n  ],\n";
  // Only a survey keeps data sets of an earlier conversion.
  if (!r.kept.empty()) {
    t += line(k::kept) + "[";
    for (std::size_t i = 0; i < r.kept.size(); ++i) {
      const kept_set& s = r.kept[i];
      // A kept set has its start and position as texts already, where "" stands for null; they are
      // quoted here to suit data_set.
      t += std::string(i > 0 ? ",\n" : "\n") + "    " +
           data_set(s.base, s.files, s.start.empty() ? "null" : json_string(s.start),
                    s.samples, s.position.empty() ? "null" : json_string(s.position),
                    s.missing, s.missing_seconds);
    }
    t += "\n  ],\n";
  }
  t += line(k::missing_seconds) + std::to_string(missing_seconds) + "\n";
  return t + "}\n";
}

report_file::~report_file() {
  // Done before the test below, so that the slot is given up also after a commit() that failed,
  // which leaves it registered.
  forget_on_interrupt(interrupt_slot_);
  // Null when open() failed or commit() has run: there is then no temporary file of this object to
  // remove.
  if (file_ == nullptr) return;
  std::fclose(file_);
  std::error_code ec;
  std::filesystem::remove(temporary_, ec);
}

bool report_file::open(const std::string& path) {
  path_ = path;
  // The form remove_stale_report_partials looks for: process 4321 writes report.json.4321.partial.
  // Being in the report's own folder, it can be renamed into place without copying.
  temporary_ = path + "." + std::to_string(process_id()) + ".partial";
  file_ = create_new_file(temporary_);
  // An interrupted run leaves no half report behind.
  if (file_ != nullptr) interrupt_slot_ = remove_on_interrupt(temporary_);
  return file_ != nullptr;
}

bool report_file::commit(const std::string& text) {
  // Also the answer to a second commit(): each open() allows one.
  if (file_ == nullptr) return false;
  // The flush brings out errors, such as a full disk, that fwrite alone may leave in the buffer.
  const bool written =
      std::fwrite(text.data(), 1, text.size(), file_) == text.size() &&
      std::fflush(file_) == 0;
  // Closed whether or not the write went well, and before the rename. The stream is gone even when
  // fclose fails, hence the null pointer, which keeps the destructor from closing it again.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  std::error_code ec;
  if (written && closed) {
    std::filesystem::rename(temporary_, path_, ec);
    if (!ec) {
      // Only after the rename: until then an interrupt still has a temporary file to remove.
      forget_on_interrupt(interrupt_slot_);
      interrupt_slot_ = -1;
      return true;
    }
  }
  // Reached after a failed write, close or rename; a report already at path_ stays as it was.
  std::filesystem::remove(temporary_, ec);
  return false;
}
