/*
 * Writes station metadata into a qvt as one header comment plus a rotation and comment per
 * channel, with channels looked up by name.
 */
#include "driver/set_metadata.h"

#include "qvt/qvt.h"

namespace {

void append_lines(std::string& text, const std::vector<meta_line>& lines) {
  for (const meta_line& l : lines) {
    // Separates from text already there, so an empty start gets no leading newline.
    if (!text.empty()) text += '\n';
    text.append(l.first).append(": ").append(l.second);
  }
}

}  // namespace

std::string header_comment(std::string_view format_comment,
                           const station_metadata& m) {
  std::string text(format_comment);
  // Joined with no separator: any blank must end format_comment.
  text += m.serial;
  // The first line stays even when it is empty: it is the format's.
  for (const meta_line& l : m.lines)
    text.append("\n").append(l.first).append(": ").append(l.second);
  return text;
}

std::string channel_comment(const station_metadata::channel_values& v) {
  std::string text;
  append_lines(text, v.lines);
  return text;
}

void fill_metadata(qvt& q, std::string_view format_comment,
                   const station_metadata& m) {
  q.comment = header_comment(format_comment, m);
  for (const auto& c : q.chans) {
    const station_metadata::channel_values* v = m.channel(c->name);
    // Without metadata the channel keeps its rotation and comment.
    if (v == nullptr) continue;
    if (v->azimuth) c->rotation = *v->azimuth;
    // Replaces the old comment, even with an empty one when there are no lines.
    c->comment = channel_comment(*v);
  }
}
