/*
 * Turns a station's metadata into header values: comments, channel rotations and the position.
 * fill_metadata runs the comment builders over a qvt whose file and channels must already be set,
 * since it looks channels up by name and derives default response paths from the file.
 * header_position works apart from it and reports its source through `from`.
 */
#include "driver/output/set_metadata.h"

#include <algorithm>

#include "qvt/path_name.h"
#include "qvt/qvt.h"

namespace {

void append_line(std::string& text, const meta_line& l) {
  text.append(l.first).append(": ").append(l.second);
}

}  // namespace

std::string header_comment(std::string_view format_comment,
                           const station_metadata& m) {
  // The first line is the format's even without a serial: its place.
  std::string text(format_comment);
  text += m.serial;
  for (const meta_line& l : m.lines) {
    text += '\n';
    append_line(text, l);
  }
  return text;
}

std::string channel_comment(const station_metadata::channel_values& v,
                            std::string_view response) {
  std::string text;
  for (std::size_t i = 0; i < v.lines.size(); ++i) {
    if (i > 0) text += '\n';
    // The text kept for this line gives way to `response`; a channel without a response keeps all
    // its lines as they are.
    if (v.response && i == v.response_line)
      append_line(text, {v.lines[i].first, std::string(response)});
    else
      append_line(text, v.lines[i]);
  }
  return text;
}

std::string response_path(std::string_view base, int k) {
  return qvt_path::channel_file(base, k) + ".rsp";
}

// Null covers three cases alike: no metadata, no such channel, or a channel without a response.
const response_table* channel_response(const station_metadata* m, std::string_view name) {
  if (m == nullptr) return nullptr;
  const station_metadata::channel_values* v = m->channel(name);
  return v != nullptr && v->response ? &v->response->table : nullptr;
}

site_position header_position(const site_position& site,
                              const station_metadata* m,
                              position_source& from) {
  // A fixed site outranks the sheet's position; otherwise the sheet's replaces even one the site
  // already holds.
  if (!site.fixed && m != nullptr && m->position) {
    from = position_source::sheet;
    site_position p;
    p.latitude = m->position->latitude.empty() ? " " : m->position->latitude;
    p.longitude = m->position->longitude.empty() ? " " : m->position->longitude;
    p.height = m->position->height;
    return p;
  }
  // A record's texts are never blank: blanks are no position.
  const bool given = site.latitude.find_first_not_of(' ') != std::string::npos ||
                     site.longitude.find_first_not_of(' ') != std::string::npos ||
                     !site.height.empty();
  from = given ? position_source::record : position_source::none;
  return site;
}

void fill_metadata(qvt& q, std::string_view format_comment,
                   const station_metadata& m,
                   const std::vector<std::string>& responses) {
  q.comment = header_comment(format_comment, m);
  for (const auto& c : q.chans) {
    const station_metadata::channel_values* v = m.channel(c->name);
    // A channel the metadata does not list keeps its rotation and comment.
    if (v == nullptr) continue;
    if (v->azimuth) c->rotation = *v->azimuth;
    const auto k = static_cast<std::size_t>(c->channel);
    // Channel numbers start at 1: channel 2 takes responses[1], or the path made from q.file when
    // fewer than two are given.
    const std::string response =
        k >= 1 && k <= responses.size() ? responses[k - 1] : response_path(q.file, c->channel);
    c->comment = channel_comment(*v, qvt_path::name_part(response));
  }
}

// Appends each name once, in order of first appearance, to whatever the lists already hold.
// `known` takes the channels of option 3 with quality, whatever the arguments select for
// `written`.
void sheet_channel_names(format_table formats, int components, bool quality,
                         std::vector<std::string>& known,
                         std::vector<std::string>& written) {
  const auto add = [](std::vector<std::string>& to, const channel_list& l) {
    for (int k = 1; k <= l.size; ++k)
      if (std::find(to.begin(), to.end(), l.channel(k).name) == to.end())
        to.emplace_back(l.channel(k).name);
  };
  for (const logger_format* f : formats) {
    add(known, f->channels(3, true));
    add(written, f->channels(components, quality));
  }
}
