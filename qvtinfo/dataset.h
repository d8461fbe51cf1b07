// The view of an opened data set that every qvtinfo report works on.
//
// The reports (summary, CSV, plot) need the header values, the channel
// labels and a way to decode a block of samples. Keeping them behind this
// small record instead of iqvt lets the reports run over an in-memory data
// set in tests and keeps the library's objects out of the report code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dts/date.h"
#include "dts/span.h"

class iqvt;

namespace qvtinfo {

// A stretch of absolute sample indices.
struct index_range {
  std::int64_t first = 0;
  std::int64_t end = 0;   // one past the last index
  std::int64_t size() const { return end - first; }
};

struct channel_info {
  int number = -1;
  std::string name;
  std::string unit;
  std::string code;   // encoding name: "u2", "u3", "u4", "f4", "txt"
  std::string file;   // data file, for messages
  int offset = 0;     // absolute index of the first held sample
  int length = 0;     // samples held
  double rotation = 0;  // degrees clockwise from north
  std::string comment;  // lines "key: value", as mtconv --sheet writes them
};

struct dataset {
  std::string path;   // header file, for messages
  std::string site;
  std::string latitude;
  std::string longitude;
  std::string height;
  std::string comment;
  DT::date date;      // time of sample index 0
  DT::time sampling;
  int length = 0;
  std::vector<channel_info> chans;
  // The absolute indices a report may cover at most (--from, --to); the
  // whole data set by default.
  std::int64_t window_first = INT64_MIN;
  std::int64_t window_end = INT64_MAX;  // one past the last index
  // The stretches of absolute indices (sorted, apart) outside which no
  // channel holds a sample, where the channels do not tell it alone (a
  // season's channels span all its members and the gaps between them);
  // unset: the channels' own offsets and lengths.
  std::optional<std::vector<index_range>> held;
  // Decodes n samples of chans[k] from absolute index start into v, NaN
  // for missing ones and for indices the channel does not hold. Returns a
  // status code: above 0 when the samples could not be read.
  std::function<int(std::size_t k, int n, double* v, int start)> read;
};

// The absolute sample indices a report covers: the data set's own
// 0 .. length-1, widened to every sample a channel holds, so that a header
// whose length lags behind its channels still shows all data; then cut to
// the window.
index_range range_of(const dataset& d);

// The stretches of r where a channel holds samples, sorted and apart:
// d.held, or the union of the channels' offsets and lengths, cut to r.
std::vector<index_range> held_spans(const dataset& d, const index_range& r);

// Time of absolute sample index i: only for indices of a data set that
// reach() accepted, whose times all lie in the date library's range.
inline std::int64_t time_of(const dataset& d, std::int64_t i) {
  return d.date.usec + i * d.sampling.usec;
}

// n sampling intervals in microseconds, held at the largest count where
// they would run beyond it: a span text or an axis never wraps.
std::int64_t span_of(const dataset& d, std::int64_t n);

// Why the reports cannot go through d, empty when they can. The library
// reads sample indices as 32-bit integers, so a channel reaching past
// index 2,147,483,647 cannot be read; and every sample time must be a
// date the date library holds (a count from 0 up to the largest 64-bit
// one), or the times and spans the reports print would wrap.
std::string reach(const dataset& d);

// A block read that failed: which channel, with which status (0: none).
struct read_failure {
  std::size_t chan = 0;
  int status = 0;
  explicit operator bool() const { return status > 0; }
};

// Reads the whole range in blocks of at most `block` samples, all channels
// side by side, and hands each block to f(start, n, cols), cols[k]
// pointing at the n values of channel k. Blocks are no longer than the
// range, and shorter where there are many channels: memory stays below
// block_budget values whatever the length and the number of channels.
// Stops at the first failed read.
//
// Given `none`, the stretches of r where no channel holds a sample
// (held_spans) go to none(start, n) in one call each instead of f, and a
// channel is read only where it holds samples: in a block it does not
// reach its cols entry is null, all its values NaN. The time is that of the samples
// held, not of the index range, which a header may make 2^31 long around
// a handful of samples.
using block_fn =
    std::function<void(std::int64_t start, int n, const double* const* cols)>;
using none_fn = std::function<void(std::int64_t start, std::int64_t n)>;
read_failure scan(const dataset& d, const index_range& r, int block,
                  const block_fn& f, const none_fn& none = nullptr);

inline constexpr int default_block = 65536;
inline constexpr std::size_t block_budget = std::size_t{1} << 22;

// The block length scan uses for r: at least 1.
int block_for(const dataset& d, const index_range& r, int block);

// The view of a data set opened with iqvt::open. The read function calls
// chan::read on set's channels, so set must outlive the view. A data set
// of more than kept_open channels, or any data set when keep_open is
// false (one of many in a season), reads each block of a channel through
// a channel object of its own that lives for that read only: open files
// and their buffers then stay at one, however many channels and data
// sets there are.
inline constexpr std::size_t kept_open = 16;
dataset view(iqvt& set, bool keep_open = true);

}  // namespace qvtinfo
