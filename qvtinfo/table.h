// A text table whose columns are as wide as their widest cell; text
// columns align left, figures right. The summaries print theirs with it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace qvtinfo {

struct table {
  std::vector<std::vector<std::string>> rows;
  std::vector<bool> right;

  void print(std::ostream& os, const std::string& indent) const {
    std::vector<std::size_t> w(right.size(), 0);
    for (const auto& r : rows)
      for (std::size_t i = 0; i < r.size(); ++i) w[i] = std::max(w[i], r[i].size());
    for (const auto& r : rows) {
      std::string line = indent;
      for (std::size_t i = 0; i < r.size(); ++i) {
        if (i > 0) line += "  ";
        const std::string pad(w[i] - r[i].size(), ' ');
        line += right[i] ? pad + r[i] : r[i] + pad;
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      os << line << '\n';
    }
  }
};

}  // namespace qvtinfo
