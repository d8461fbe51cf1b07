// Shared by the qvtinfo tests: data sets in memory and on disk, and a
// small XML checker for the plots.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qvtinfo/dataset.h"

namespace qvtinfo_test {

// A missing sample, as chan::read gives it.
inline const double na = std::nan("");
// What a writer passes for a missing sample.
inline constexpr double missing = 2e38;

// 05.05.2019 12:00:00, the start of every fixture.
inline constexpr std::int64_t may5_noon = 63719092800000000LL;

// A channel label for memory_set; the length comes from the samples.
inline qvtinfo::channel_info ch(int number, std::string name, std::string unit,
                                std::string code, int offset = 0) {
  qvtinfo::channel_info c;
  c.number = number;
  c.name = std::move(name);
  c.unit = std::move(unit);
  c.code = std::move(code);
  c.file = "mem." + std::to_string(number);
  c.offset = offset;
  return c;
}

struct mem_channel {
  qvtinfo::channel_info info;
  std::vector<double> held;  // samples offset .. offset + held.size() - 1
};

// A data set held in memory; NaN outside what a channel holds, as
// chan::read gives. fail_chan/fail_from make reads of that channel from
// that index on fail with status 14.
qvtinfo::dataset memory_set(std::vector<mem_channel> chans, std::int64_t date,
                            std::int64_t sampling, int length,
                            int fail_chan = -1, int fail_from = 0);

// One channel of a fixture written with the QVT library.
struct disk_channel {
  int number;
  const char* name;
  const char* unit;
  int code;
  int offset;
  double scale, sensitivity, base;
  std::vector<double> values;  // `missing` for a missing sample
};

// Writes a data set with create/add/write/close; false when the library
// refused. sampling in microseconds.
bool write_set(const std::string& base, std::int64_t date,
               std::int64_t sampling, const std::vector<disk_channel>& chans,
               const std::string& site = "S01");

// A parsed XML element: name, attributes, its parent's index (-1 for the
// root), its own text.
struct element {
  std::string name;
  std::map<std::string, std::string> attrs;
  int parent = -1;
  std::string text;
};

// Parses a whole document: optional declaration, one root element, every
// tag closed in order, attributes quoted and unique, only the five named
// entities and character references. Empty error when well formed.
std::vector<element> parse_xml(const std::string& doc, std::string& error);

// What qvtinfo prints of `d` (summarize, then print_summary); empty when
// it cannot be summarized.
std::string summary_text(const qvtinfo::dataset& d);

}  // namespace qvtinfo_test
