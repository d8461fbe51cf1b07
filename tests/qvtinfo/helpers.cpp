/*
 * Builds the inputs of the qvtinfo tests and checks their output. One builder makes a data set
 * whose samples stay in memory behind a read callback, the other writes one to disk through the
 * QVT library. The XML parser walks the document once, keeping a stack of open elements, and
 * passes text and attribute values through a decoder that rejects malformed references. Summaries
 * are captured as a string by running the same two calls in order: summarize, then print.
 */
#include "helpers.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "qvt/qvt.h"
#include "qvtinfo/summary.h"

namespace qvtinfo_test {

qvtinfo::dataset memory_set(std::vector<mem_channel> chans, std::int64_t date,
                            std::int64_t sampling, int length, int fail_chan,
                            int fail_from) {
  qvtinfo::dataset d;
  d.path = "mem.qvt";
  d.site = "MEM";
  d.date = DT::date{date};
  d.sampling = DT::time{sampling};
  d.length = length;
  // Labels are copied out here, before the move below empties `chans`; each length is taken from
  // the samples, whatever the caller set.
  for (auto& c : chans) {
    c.info.length = static_cast<int>(c.held.size());
    d.chans.push_back(c.info);
  }
  // The callback shares ownership of the samples, so they outlive this function and serve copies
  // of the data set too.
  auto data = std::make_shared<std::vector<mem_channel>>(std::move(chans));
  d.read = [data, fail_chan, fail_from](std::size_t k, int n, double* v,
                                        int start) {
    // The whole read fails if it reaches fail_from at all: with fail_from 10, start 0 and n 10
    // succeeds, n 11 returns 14 and leaves `v` untouched.
    if (static_cast<int>(k) == fail_chan && start + n > fail_from) return 14;
    const mem_channel& c = (*data)[k];
    for (int i = 0; i < n; ++i) {
      // Computed in 64 bits so that start + i cannot overflow an int. With offset 5, start 3 and n
      // 4, j runs -2, -1, 0, 1: two NaN, then the first two held samples.
      const std::int64_t j = std::int64_t{start} + i - c.info.offset;
      v[i] = j >= 0 && j < std::int64_t(c.held.size()) ? c.held[std::size_t(j)]
                                                      : na;
    }
    return 0;
  };
  return d;
}

bool write_set(const std::string& base, std::int64_t date,
               std::int64_t sampling, const std::vector<disk_channel>& chans,
               const std::string& site) {
  qvt q;
  if (!q.create(base)) return false;
  q.date = DT::date{date};
  q.sampling = DT::time{sampling};
  q.site = site;
  q.latitude = "4930.5012 N";
  q.longitude = "02401.7700 E";
  q.height = "315.4";
  int length = 0;
  for (const auto& dc : chans) {
    chan* c = q.add(dc.number, dc.code, dc.offset);
    if (!c) return false;
    c->name = dc.name;
    c->unit = dc.unit;
    c->scale = dc.scale;
    c->sensitivity = dc.sensitivity;
    c->base = dc.base;
    if (q.write(dc.number, static_cast<int>(dc.values.size()),
                dc.values.data()) > 0)
      return false;
    // The set ends where its furthest channel ends: offset 10 with 50 values gives 60, even if a
    // later channel is shorter.
    length = std::max(length, dc.offset + static_cast<int>(dc.values.size()));
  }
  q.length = length;
  return q.close(0);
}

namespace {

bool name_char(char c) {
  // The cast matters: isalnum is undefined for negative values, which a plain char above 127 may
  // have.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' ||
         c == ':' || c == '.';
}

// Checks the references in text or an attribute value and decodes them.
bool decode(const std::string& raw, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '<') return false;
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    const std::size_t semi = raw.find(';', i);
    if (semi == std::string::npos) return false;
    const std::string ref = raw.substr(i + 1, semi - i - 1);
    static const std::map<std::string, char> named = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    if (auto it = named.find(ref); it != named.end()) {
      out += it->second;
    } else if (ref.size() > 1 && ref[0] == '#') {
      // A character reference becomes a single '?', so callers cannot compare the character it
      // stood for; a bare "&#;" is refused.
      out += '?';
    } else {
      return false;
    }
    // Resumes after the semicolon, so decoded output is not decoded again: "&amp;lt;" gives
    // "&lt;", not "<".
    i = semi;
  }
  return true;
}

}  // namespace

std::vector<element> parse_xml(const std::string& doc, std::string& error) {
  std::vector<element> els;
  // Indices rather than pointers, because push_back on `els` may move the elements.
  std::vector<int> open;
  std::size_t i = 0;
  bool root_done = false;
  const auto fail = [&](const std::string& why) {
    error = why + " at byte " + std::to_string(i);
    return els;
  };
  if (doc.compare(0, 5, "<?xml") == 0) {
    i = doc.find("?>");
    if (i == std::string::npos) return fail("unclosed declaration");
    i += 2;
  }
  while (i < doc.size()) {
    if (doc[i] != '<') {
      const std::size_t lt = doc.find('<', i);
      const std::string raw = doc.substr(i, lt == std::string::npos ? std::string::npos : lt - i);
      std::string txt;
      if (!decode(raw, txt)) return fail("bad text");
      if (open.empty()) {
        if (raw.find_first_not_of(" \t\r\n") != std::string::npos)
          return fail("text outside the root");
      } else {
        // Appended, since children and comments split the text: "<a>x<b/>y</a>" leaves "xy" in a.
        els[std::size_t(open.back())].text += txt;
      }
      i = lt == std::string::npos ? doc.size() : lt;
      continue;
    }
    if (doc.compare(i, 4, "<!--") == 0) {
      const std::size_t e = doc.find("-->", i);
      if (e == std::string::npos) return fail("unclosed comment");
      i = e + 3;
      continue;
    }
    if (doc.compare(i, 2, "</") == 0) {
      std::size_t j = i + 2;
      while (j < doc.size() && name_char(doc[j])) ++j;
      const std::string name = doc.substr(i + 2, j - i - 2);
      while (j < doc.size() && std::isspace(static_cast<unsigned char>(doc[j]))) ++j;
      if (j >= doc.size() || doc[j] != '>') return fail("bad end tag");
      if (open.empty() || els[std::size_t(open.back())].name != name)
        return fail("end tag </" + name + "> does not match");
      open.pop_back();
      if (open.empty()) root_done = true;
      i = j + 1;
      continue;
    }
    if (root_done) return fail("second root element");
    element el;
    el.parent = open.empty() ? -1 : open.back();
    std::size_t j = i + 1;
    while (j < doc.size() && name_char(doc[j])) ++j;
    el.name = doc.substr(i + 1, j - i - 1);
    // Also the exit for a DOCTYPE, CDATA section or processing instruction, as '!' and '?' are not
    // name characters.
    if (el.name.empty()) return fail("tag without a name");
    bool self_closing = false;
    for (;;) {
      const std::size_t ws = j;
      while (j < doc.size() && std::isspace(static_cast<unsigned char>(doc[j]))) ++j;
      if (j >= doc.size()) return fail("unclosed tag");
      if (doc[j] == '>') {
        ++j;
        break;
      }
      if (doc.compare(j, 2, "/>") == 0) {
        self_closing = true;
        j += 2;
        break;
      }
      // No white space was skipped since the name or last value, so a="1"b="2" is refused.
      if (ws == j) return fail("attributes must be separated by white space");
      const std::size_t a = j;
      while (j < doc.size() && name_char(doc[j])) ++j;
      const std::string an = doc.substr(a, j - a);
      if (an.empty() || j >= doc.size() || doc[j] != '=')
        return fail("bad attribute");
      ++j;
      if (j >= doc.size() || (doc[j] != '"' && doc[j] != '\''))
        return fail("unquoted attribute " + an);
      const char q = doc[j];
      // Only the same quote ends the value; the other kind, or a '>', may stand inside it.
      const std::size_t e = doc.find(q, j + 1);
      if (e == std::string::npos) return fail("unclosed attribute " + an);
      std::string val;
      if (!decode(doc.substr(j + 1, e - j - 1), val))
        return fail("bad attribute value " + an);
      if (!el.attrs.emplace(an, val).second)
        return fail("repeated attribute " + an);
      j = e + 1;
    }
    // Stored at its start tag, so a parent always precedes its children and `parent` is a smaller
    // index.
    els.push_back(std::move(el));
    if (self_closing) {
      // A self-closed root never enters the stack, so the end-tag branch cannot mark it done.
      if (open.empty()) root_done = true;
    } else {
      open.push_back(static_cast<int>(els.size()) - 1);
    }
    i = j;
  }
  if (!open.empty()) return fail("unclosed element <" + els[std::size_t(open.back())].name + ">");
  if (els.empty()) return fail("no root element");
  error.clear();
  return els;
}

std::string summary_text(const qvtinfo::dataset& d) {
  qvtinfo::summary s;
  if (qvtinfo::summarize(d, s)) return {};
  std::ostringstream os;
  qvtinfo::print_summary(os, d, s);
  return os.str();
}

}  // namespace qvtinfo_test
