#include "qvt/chan.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "qvt/byte_order.h"
#include "qvt/encoding.h"
#include "qvt/header_keys.h"
#include "qvt/status.h"

namespace {

// Byte positions are 32-bit signed: nothing may reach past this byte.
constexpr std::int64_t byte_limit = std::numeric_limits<std::int32_t>::max();

// Samples go to the data file in runs of this many bytes at most, so a
// long block costs a few calls instead of one per sample; one page keeps
// the stack frame of a single-sample call cheap.
constexpr std::size_t run_bytes = 4 * 1024;

// True when the samples first .. first + n - 1, counted from the file's
// first sample, end within the 32-bit byte range.
bool fits(std::int64_t first, std::int64_t n, int size) {
  return first >= 0 && n >= 0 && (first + n) * size <= byte_limit;
}

}  // namespace

const std::ios_base::openmode chan::opm[3] = {
    std::ios_base::binary | std::ios_base::in,
    std::ios_base::binary | std::ios_base::in | std::ios_base::out,
    std::ios_base::binary | std::ios_base::in | std::ios_base::out |
        std::ios_base::trunc};

chan::chan(int mode_) : mode(mode_) { init(); }

chan::chan(const std::string& base_path, int channel_, int code_, int offset_,
           int mode_)
    : mode(mode_) {
  init();
  offset = offset_;
  channel = channel_;
  code = code_;
  file = qvt_path::channel_file(base_path, channel);
  status = qvt_status::not_opened;
}

chan::chan(const std::string& base_path, const chan& tmpl, int mode_,
           int channel_)
    : mode(mode_) {
  init();
  qvt_keys::copy_from_template(*this, tmpl, qvt_keys::channel);
  channel = channel_ < 0 ? tmpl.channel : channel_;
  file = qvt_path::channel_file(base_path, channel);
  status = qvt_status::not_opened;
}

// The data file's own destructor writes out what is buffered.
chan::~chan() = default;

void chan::init() {
  file.clear();
  code = -1;
  offset = 0;
  length = 0;
  scale = 1.0;
  sensitivity = 1.0;
  base = 0.0;
  delay = DT::time{};
  channel = -1;
  name.clear();
  unit.clear();
  rotation = 0.0;
  comment.clear();
  status = qvt_status::defaults;
  pos = 0;
}

int chan::open() {
  if (status != qvt_status::not_opened) return status = qvt_status::reopen;
  if (mode >= 0 && mode <= 2 && stream.open(file, opm[mode], known_new)) {
    pos = 0;
    return status = qvt_status::ok;
  }
  // An update of a data set whose data file is missing starts the file
  // afresh rather than failing.
  if (mode == 1) {
    stream.close();
    stream.clear();
    mode = 2;
    if (stream.open(file, opm[mode])) {
      pos = 0;
      return status = qvt_status::ok;
    }
  }
  stream.clear();
  return status = qvt_status::file_open;
}

void chan::wri(int n) {
  if (!qvt_enc::binary(code)) {
    status = qvt_status::no_binary_code;
    return;
  }
  const int size = lSize[code];
  const std::int64_t first = static_cast<std::int64_t>(pos) - offset;
  const std::int64_t count = n > 0 ? n : 0;
  if (!fits(first, count, size)) {
    status = qvt_status::stream_failed;
    return;
  }
  stream.seek(first * size);
  if (stream.fail()) {
    status = qvt_status::stream_failed;
    return;
  }
  const std::int64_t per_run = static_cast<std::int64_t>(run_bytes) / size;
  unsigned char run[run_bytes];
  const std::uint32_t fill = qvt_enc::invalid_code(code);
  for (std::int64_t i = 0; i < std::min(count, per_run); ++i)
    qvt_bytes::put_le(run + i * size, fill, static_cast<std::size_t>(size));
  for (std::int64_t left = count; left > 0;) {
    const std::int64_t k = std::min(left, per_run);
    if (!stream.write(run, static_cast<std::size_t>(k * size))) {
      status = qvt_status::stream_failed;
      return;
    }
    left -= k;
  }
  status = qvt_status::ok;
}

int chan::rewrite(int n, const double* v, int start) {
  if (status > 0) return status;
  pos = start;
  // Indices in 64 bits: start, n and offset are each 32-bit, their sums
  // and differences are not.
  std::int64_t first = start;
  std::int64_t count = n;
  bool dropped = false;
  const std::int64_t d = std::min<std::int64_t>(offset - first, count);
  if (d > 0) {
    first += d;
    v += d;
    count -= d;
    pos = static_cast<int>(first);
    dropped = true;
    if (count <= 0) {
      if (status == qvt_status::ok) status = qvt_status::dropped;
      return status;
    }
  } else if (count <= 0) {
    return status;
  }
  if (status == qvt_status::not_opened) open();

  const std::int64_t end = static_cast<std::int64_t>(offset) + length;
  // A block that would reach past the 32-bit byte or index range is
  // refused whole, before any gap is filled, so that pos and length never
  // overflow.
  if (status <= 0 && qvt_enc::binary(code) &&
      (!fits(first - offset, count, lSize[code]) ||
       first + count > std::numeric_limits<std::int32_t>::max()))
    return status = qvt_status::stream_failed;
  if (first - end > 0) {
    pos = static_cast<int>(end);
    if (status <= 0) wri(static_cast<int>(first - end));
  }
  pos = static_cast<int>(first);

  if (status <= 0) {
    if (!qvt_enc::binary(code)) {
      status = qvt_status::no_binary_code;
    } else {
      const int size = lSize[code];
      stream.seek((first - offset) * size);
      status = stream.fail() ? qvt_status::stream_failed : qvt_status::ok;
      const double f = scale * sensitivity;
      const auto encode = qvt_enc::encodings[code].encode;
      unsigned char run[run_bytes];
      std::size_t used = 0;
      for (std::int64_t i = 0; i < count && status == qvt_status::ok; ++i) {
        qvt_bytes::put_le(run + used, encode(v[i], base, f),
                          static_cast<std::size_t>(size));
        used += static_cast<std::size_t>(size);
        if (used + 4 > run_bytes || i + 1 == count) {
          if (!stream.write(run, used)) status = qvt_status::stream_failed;
          used = 0;
        }
      }
    }
  }

  pos = static_cast<int>(first + count);
  if (first + count - offset > length)
    length = static_cast<int>(first + count - offset);
  if (dropped && status == qvt_status::ok) status = qvt_status::dropped;
  return status;
}

int chan::read(int n, double* v, int start) {
  if (status > 0) return status;
  if (n <= 0) return status;
  if (status == qvt_status::not_opened && open() != qvt_status::ok)
    return status;
  if (!qvt_enc::binary(code)) return status = qvt_status::no_binary_code;

  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int i = 0; i < n; ++i) v[i] = nan;
  // The part of the block that the file holds: [lo, hi) in absolute
  // indices; the rest stays NaN.
  const std::int64_t lo = std::max<std::int64_t>(start, offset);
  const std::int64_t hi = std::min<std::int64_t>(
      static_cast<std::int64_t>(start) + n,
      static_cast<std::int64_t>(offset) + length);
  status = qvt_status::ok;
  if (lo >= hi) return status;
  const int size = lSize[code];
  if (!fits(lo - offset, hi - lo, size)) return status = qvt_status::stream_failed;
  stream.seek((lo - offset) * size);
  if (stream.fail()) return status = qvt_status::stream_failed;

  const double f = scale * sensitivity;
  unsigned char run[run_bytes];
  const std::int64_t per_run = static_cast<std::int64_t>(run_bytes) / size;
  for (std::int64_t i = lo; i < hi;) {
    const std::int64_t k = std::min(hi - i, per_run);
    const auto want = static_cast<std::size_t>(k * size);
    // A file shorter than its length says is a failure, as for a stream
    // that reaches its end.
    if (stream.read(run, want) != want || stream.fail())
      return status = qvt_status::stream_failed;
    // Decoding is the inner loop of every report over a data set: it is
    // compiled once per encoding, with the sample size and the function
    // fixed.
    qvt_enc::with_binary(code, [&](auto c) {
      constexpr qvt_enc::encoding e = qvt_enc::encodings[c];
      for (std::int64_t j = 0; j < k; ++j)
        v[i - start + j] = e.decode(qvt_bytes::get_le(run + j * e.bytes,
                                                      std::size_t{e.bytes}),
                                    base, f);
    });
    i += k;
  }
  return status;
}

int chan::errase(int offset_) {
  if (mode == 0) return status = qvt_status::read_only;
  length = 0;
  pos = 0;
  offset = offset_;
  stream.close();  // what it held is being thrown away
  stream.clear();
  mode = 2;
  return status = stream.open(file, opm[mode]) ? qvt_status::ok
                                               : qvt_status::file_open;
}
