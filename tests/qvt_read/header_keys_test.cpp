// The key tables against the writer, the reader and the template copies:
// every row is written in its place, read back into its own field, and
// copied from a template exactly when it is marked so.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qvt/header_keys.h"
#include "qvt/header_values.h"
#include "qvt/iqvt.h"
#include "qvt/qvt.h"
#include "tests/support/temp_dir.h"

namespace {

using qvt_keys::kind;

// The row's field of a and b is the same; the channels by their number.
template <class R>
bool same(const R& a, const R& b, const qvt_keys::key<R>& k) {
  return std::visit(
      [&](auto m) {
        if constexpr (std::is_same_v<decltype(m), qvt_keys::chan_list R::*>)
          return (a.*m).size() == (b.*m).size();
        else
          return a.*m == b.*m;
      },
      k.member);
}

// A channel and a data set whose every field differs from its default
// and from the other fields, with values the header keeps exactly.
void fill(chan& c) {
  c.offset = 10;
  c.length = 20;
  c.channel = 7;
  c.name = "Bx";
  c.unit = "nT";
  c.sensitivity = 0.5;
  c.scale = 2;
  c.base = -3;
  c.rotation = 45;
  c.delay = DT::time{1500000};
  c.code = 2;
  c.comment = " c\n";
}

void fill(iqvt& d) {
  d.version = 101;
  ASSERT_TRUE(d.date.set("05.06.2019 12:34:56.789012"));
  d.sampling = DT::time{500000};
  d.length = 30;  // what the reader recomputes from the channel
  d.site = "S01";
  d.latitude = "50.1";
  d.longitude = "8.7";
  d.height = "120";
  d.comment = "\n x";
}

// The keys of every " key{" line of a section, in order.
std::vector<std::string> written_keys(const std::string& section) {
  std::vector<std::string> keys;
  std::istringstream is(section);
  for (std::string line; std::getline(is, line);)
    if (line.size() > 1 && line[0] == ' ')
      keys.push_back(line.substr(1, line.find('{') - 1));
  return keys;
}

template <class R, std::size_t N>
std::vector<std::string> row_keys(const qvt_keys::key<R> (&keys)[N]) {
  std::vector<std::string> out;
  for (const auto& k : keys) out.emplace_back(k.text);
  return out;
}

TEST(HeaderKeysTest, KeysAreWellFormedAndUniquePerSection) {
  const auto check = [](const std::vector<std::string>& keys) {
    std::set<std::string> seen;
    for (const std::string& k : keys) {
      SCOPED_TRACE(k);
      EXPECT_TRUE(seen.insert(k).second);
      ASSERT_FALSE(k.empty());
      // What the entry reader takes as a key: letters and digits, and a
      // "*" only as the last character.
      const std::string_view body =
          k.back() == '*' ? std::string_view(k).substr(0, k.size() - 1) : k;
      ASSERT_FALSE(body.empty());
      for (const char c : body) EXPECT_TRUE(qvt_text::is_key_char(c)) << c;
    }
  };
  check(row_keys(qvt_keys::info));
  check(row_keys(qvt_keys::channel));
}

TEST(HeaderKeysTest, WriterWritesEveryRowInOrder) {
  qvt q;
  q.file = "out/a";
  chan* c = q.chans.emplace_back(std::make_unique<chan>(0)).get();
  fill(*c);
  std::ostringstream os;
  q.wrs(os, 0);
  const std::string text = os.str();
  const auto at = text.find("[channel]");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(written_keys(text.substr(0, at)), row_keys(qvt_keys::info));
  EXPECT_EQ(written_keys(text.substr(at)), row_keys(qvt_keys::channel));
}

TEST(HeaderKeysTest, ReaderFillsEveryRowsOwnField) {
  temp_dir dir;
  const std::string base = dir / "set";
  {
    qvt q;
    ASSERT_TRUE(q.create(base));
    fill(q);
    chan* c = q.add(7, 2, 10);
    ASSERT_NE(c, nullptr);
    fill(*c);
    ASSERT_TRUE(q.close(0));
  }
  qvt want;
  fill(want);
  want.file = base;
  chan& wc = *want.chans.emplace_back(std::make_unique<chan>(0));
  fill(wc);
  wc.file = base + ".7";

  iqvt got;
  ASSERT_TRUE(got.open(base + iqvt::ext));
  ASSERT_EQ(got.chans.size(), 1u);
  for (const auto& k : qvt_keys::info)
    EXPECT_TRUE(same<iqvt>(got, want, k)) << k.text;
  for (const auto& k : qvt_keys::channel)
    EXPECT_TRUE(same(*got.chans[0], wc, k)) << k.text;
}

TEST(HeaderKeysTest, TemplateCopiesTheMarkedRowsOnly) {
  chan tmpl(0);
  fill(tmpl);
  tmpl.file = "in/t.7";
  const chan copy("out/a", tmpl, 2, 9);
  std::set<std::string> copied;
  for (const auto& k : qvt_keys::channel) {
    EXPECT_EQ(same(copy, tmpl, k), k.from_template) << k.text;
    if (same(copy, tmpl, k)) copied.insert(k.text);
  }
  // A copy starts empty at offset 0, under its own number and file.
  EXPECT_EQ(copied, (std::set<std::string>{"name", "unit", "sensitivity",
                                           "scale", "base", "rotation",
                                           "delay", "code", "comment*"}));

  iqvt src;
  fill(src);
  src.file = "in/t";
  src.chans.push_back(std::make_unique<chan>(0));
  iqvt dst;
  dst.init("out/a", src, false);
  copied.clear();
  for (const auto& k : qvt_keys::info) {
    EXPECT_EQ(same(dst, src, k), k.from_template) << k.text;
    if (same(dst, src, k)) copied.insert(k.text);
  }
  EXPECT_EQ(copied, (std::set<std::string>{"version", "date", "sampling",
                                           "length", "site", "latitude",
                                           "longitude", "height",
                                           "comment*"}));
}

}  // namespace
