#include "qvtinfo/dataset.h"

#include <algorithm>

namespace qvtinfo {

index_range range_of(const dataset& d) {
  index_range r{0, std::max(0, d.length)};
  for (const auto& c : d.chans) {
    if (c.length <= 0) continue;
    r.first = std::min<std::int64_t>(r.first, c.offset);
    r.end = std::max<std::int64_t>(r.end, std::int64_t{c.offset} + c.length);
  }
  return r;
}

read_failure scan(const dataset& d, const index_range& r, int block,
                  const block_fn& f) {
  const std::size_t k = d.chans.size();
  std::vector<double> buf(static_cast<std::size_t>(block) * k);
  std::vector<const double*> cols(k);
  for (std::size_t c = 0; c < k; ++c)
    cols[c] = buf.data() + c * static_cast<std::size_t>(block);
  for (std::int64_t s = r.first; s < r.end; s += block) {
    const int n = static_cast<int>(std::min<std::int64_t>(block, r.end - s));
    for (std::size_t c = 0; c < k; ++c) {
      const int st = d.read(c, n, buf.data() + c * std::size_t(block),
                            static_cast<int>(s));
      if (st > 0) return {c, st};
    }
    f(s, n, cols.data());
  }
  return {};
}

}  // namespace qvtinfo
