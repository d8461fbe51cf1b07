#include "qvt/qvt.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <limits>
#include <memory>

#include "qvt/byte_order.h"
#include "qvt/encoding.h"
#include "qvt/file_kind.h"
#include "qvt/output_file.h"
#include "qvt/status.h"

namespace {

// Closes a data set as destruction does: the header when it is open
// without error, then whatever channels are left.
void close_as_destruction(qvt& q) {
  q.close(0);
  if (!q.chans.empty()) q.clear_chans();
}

}  // namespace

qvt::~qvt() {
  close(0);
  drop_header();
  clear_chans();
  iqvt::close();
}

void qvt::drop_header() {
  if (header_ != nullptr) std::fclose(header_);
  header_ = nullptr;
}

bool qvt::create(const std::string& path) { return create(path, nullptr); }

bool qvt::create(const std::string& path,
                 const qvt_path::folder_listing* listing) {
  if (status != qvt_status::closed) close_as_destruction(*this);
  mode = 2;
  init();
  file = path;
  listing_ = listing;
  status = qvt_status::ok;
  if (!(listing != nullptr ? listing->regular_or_absent(file + ext)
                           : qvt_path::regular_or_absent(file + ext))) {
    status = qvt_status::create_failed;
    return false;
  }
  // The header exists, empty, from now on: a data set that never closes
  // cleanly is seen to be unfinished. A link at its path is replaced,
  // never written through.
  bool reused = false;
  std::FILE* h = qvt_out::open_fresh(
      file + ext, reused, listing != nullptr && listing->absent(file + ext));
  if (h == nullptr) {
    status = qvt_status::create_failed;
    return false;
  }
  if (reused && !qvt_out::cut_at(h, 0)) status = qvt_status::create_failed;
  if (status == qvt_status::ok && qvt_out::may_stay_open()) {
    // Written in one piece at the close: no buffer of stdio's to make.
    std::setvbuf(h, nullptr, _IONBF, 0);
    header_ = h;
    return true;
  }
  if (std::fclose(h) != 0) status = qvt_status::create_failed;
  return status == qvt_status::ok;
}

bool qvt::create(const std::string& path, const iqvt& tmpl, bool copy_chans) {
  if (status != qvt_status::closed) close(0);
  mode = 2;
  if (tmpl.status > 0 || status != qvt_status::closed) {
    status = qvt_status::create_failed;
    return false;
  }
  iqvt::init(path, tmpl, copy_chans);
  return true;
}

chan* qvt::add(int channel, int code, int offset) {
  if (status > 0) return nullptr;
  if (find(channel) != nullptr) {
    status = qvt_status::duplicate_channel;
    return nullptr;
  }
  chans.push_back(std::make_unique<chan>(file, channel, code, offset, mode));
  chan* const c = chans.back().get();
  c->known_new = mode == 2 && listing_ != nullptr && listing_->absent(c->file);
  return c;
}

chan* qvt::add(const chan* tmpl, int channel) {
  if (status > 0 || tmpl == nullptr) return nullptr;
  const int number = channel < 0 ? tmpl->channel : channel;
  if (find(number) != nullptr) {
    status = qvt_status::duplicate_channel;
    return nullptr;
  }
  chans.push_back(std::make_unique<chan>(file, *tmpl, mode, number));
  chan* const c = chans.back().get();
  c->known_new = mode == 2 && listing_ != nullptr && listing_->absent(c->file);
  return c;
}

namespace {

// Encodes v[0..n) for code Code and writes it at the stream's position in
// runs of a few kilobytes. The code is a template argument so that the
// loop has a fixed sample size and a direct call: appending a day of
// samples is the converter's main write.
template <int Code>
bool append_block(data_file& stream, int n, const double* v, double base,
                  double f) {
  constexpr qvt_enc::encoding e = qvt_enc::encodings[Code];
  constexpr auto size = static_cast<std::size_t>(e.bytes);
  constexpr std::size_t run_samples = 1024;
  unsigned char run[run_samples * size];
  // With base 0 and factor 1 (every channel the converter writes), x - 0
  // and x / 1 are x exactly, -0 included: the division, the slowest step
  // of the encoding, can be left out without changing a stored bit.
  const bool identity = base == 0.0 && f == 1.0;
  for (int i = 0; i < n;) {
    const int m = std::min(n - i, static_cast<int>(run_samples));
    unsigned char* out = run;
    if (identity)
      for (int k = 0; k < m; ++k, out += size)
        qvt_bytes::put_le(out, e.encode(v[i + k], 0.0, 1.0), size);
    else
      for (int k = 0; k < m; ++k, out += size)
        qvt_bytes::put_le(out, e.encode(v[i + k], base, f), size);
    if (!stream.write(run, static_cast<std::size_t>(out - run))) return false;
    i += m;
  }
  return true;
}

}  // namespace

chan* qvt::append_target(int channel, int n) {
  if (status > 0) return nullptr;
  chan* c = find(channel);
  if (c == nullptr) {
    status = qvt_status::no_channel;
    return nullptr;
  }
  if (n <= 0 || c->status > 0) {
    status = c->status;
    return nullptr;
  }
  if (c->status == qvt_status::not_opened && c->open() != qvt_status::ok) {
    status = c->status;
    return nullptr;
  }
  c->pos = static_cast<int>(static_cast<std::int64_t>(c->offset) + c->length);
  if (!qvt_enc::binary(c->code)) {
    status = c->status = qvt_status::no_binary_code;
    return nullptr;
  }
  const int size = chan::lSize[c->code];
  const std::int64_t first = c->length;
  // Byte positions and indices are 32-bit: a block that would reach past
  // them fails whole instead of overflowing.
  if ((first + n) * size > std::numeric_limits<std::int32_t>::max() ||
      static_cast<std::int64_t>(c->offset) + first + n >
          std::numeric_limits<std::int32_t>::max()) {
    status = c->status = qvt_status::stream_failed;
    return nullptr;
  }
  c->stream.seek(first * size);
  if (c->stream.fail()) {
    status = c->status = qvt_status::stream_failed;
    return nullptr;
  }
  return c;
}

int qvt::appended(chan* c, int n, bool written) {
  if (!written) return status = c->status = qvt_status::stream_failed;
  c->length += n;
  return status = c->status = qvt_status::ok;
}

int qvt::write(int channel, int n, const double* v) {
  chan* const c = append_target(channel, n);
  if (c == nullptr) return status;
  const double f = c->scale * c->sensitivity;
  const bool written = qvt_enc::with_binary(c->code, [&](auto code) {
    return append_block<code>(c->stream, n, v, c->base, f);
  });
  return appended(c, n, written);
}

namespace {

// The stored values' low `size` bytes, little-endian, at the file's position.
bool put_values(data_file& f, int n, const std::uint32_t* stored,
                std::size_t size) {
  if (std::endian::native == std::endian::little && size == 4)
    // The values' own bytes are the file's.
    return f.write(reinterpret_cast<const unsigned char*>(stored),
                   static_cast<std::size_t>(n) * 4);
  constexpr std::size_t run_samples = 1024;
  unsigned char run[run_samples * 4];
  bool written = true;
  for (int i = 0; written && i < n;) {
    const int m = std::min(n - i, static_cast<int>(run_samples));
    unsigned char* out = run;
    for (int k = 0; k < m; ++k, out += size)
      qvt_bytes::put_le(out, stored[i + k], size);
    written = f.write(run, static_cast<std::size_t>(out - run));
    i += m;
  }
  return written;
}

}  // namespace

int qvt::write_stored(int channel, int n, const std::uint32_t* stored) {
  chan* const c = append_target(channel, n);
  if (c == nullptr) return status;
  const auto size = static_cast<std::size_t>(chan::lSize[c->code]);
  return appended(c, n, put_values(c->stream, n, stored, size));
}

bool qvt::put_stored(data_file& f, int n, const std::uint32_t* stored) {
  return put_values(f, n, stored, 4);
}

int qvt::open_stored(int channel) {
  if (status > 0) return status;
  chan* c = find(channel);
  if (c == nullptr) return status = qvt_status::no_channel;
  if (c->status == qvt_status::not_opened && c->open() != qvt_status::ok)
    return status = c->status;
  return status = c->status;
}

int qvt::skip_stored(int channel, int n) {
  chan* const c = append_target(channel, n);
  if (c == nullptr) return status;
  const auto size = static_cast<std::int64_t>(chan::lSize[c->code]);
  return appended(c, n, c->stream.skip(static_cast<std::int64_t>(n) * size));
}

int qvt::book_stored(int channel, int n) {
  if (status > 0) return status;
  chan* c = find(channel);
  if (c == nullptr) return status = qvt_status::no_channel;
  if (c->status != qvt_status::not_opened || n < 0) return status = qvt_status::reopen;
  c->length += n;
  return status;
}

int qvt::rewrite(int channel, int n, const double* v, int start) {
  if (status > 0) return status;
  chan* c = find(channel);
  if (c == nullptr) return status = qvt_status::no_channel;
  return status = c->rewrite(n, v, start);
}

bool qvt::remove(int channel) {
  if (status > 0) return false;
  const chan* c = find(channel);
  const auto it = std::find_if(
      chans.begin(), chans.end(),
      [c](const std::unique_ptr<chan>& p) { return p.get() == c; });
  if (c == nullptr) {
    status = qvt_status::remove_missing;
    return false;
  }
  chans.erase(it);  // closes its data file; the file stays on disk
  return status == qvt_status::ok;
}

bool qvt::close(int how) {
  // A data set that ends here unwritten keeps its header as it is.
  if (status > 0 || how != 0) drop_header();
  if (status > 0) return status == qvt_status::closed;
  if (how == 1) {
    status = qvt_status::abandoned;
    return false;
  }
  if (how != 0) {
    status = qvt_status::abandoned_other;
    return false;
  }
  // The samples go out before the header is touched: a data set whose
  // data could not be written keeps the header it had, and never looks
  // finished.
  for (const auto& c : chans)
    if (!(sync ? c->stream.sync() : c->stream.flush())) {
      c->status = qvt_status::stream_failed;
      status = qvt_status::stream_failed;
    }
  if (status > 0) {
    drop_header();
    return false;
  }

  // The header is written over the one create made (empty, as a rule)
  // and then cut to its length, rather than truncated first: on ext4 a
  // file truncated to nothing and written again is sent to the disk as
  // soon as it is closed (a guard for programs that replace files that
  // way), which would make every data set wait for the device. It is
  // the file create left open while that is still the path's own, else
  // opened afresh, so a link planted since create is replaced too.
  const std::string header = file + ext;
  std::ostringstream text;
  wrs(text, 0);
  const std::string bytes = text.str();
  bool reused = true;  // what it holds now is written over and cut
  std::FILE* h = nullptr;
  if (header_ != nullptr && qvt_out::still_at(header_, header)) {
    h = header_;
    header_ = nullptr;
  }
  drop_header();
  if (h == nullptr) h = qvt_out::open_fresh(header, reused);
  if (h == nullptr) {
    status = qvt_status::header_write;
    return false;
  }
  bool header_ok = !text.fail() &&
                   std::fwrite(bytes.data(), 1, bytes.size(), h) == bytes.size() &&
                   std::fflush(h) == 0;
  for (const auto& c : chans)
    if (!c->stream.close()) {
      c->status = qvt_status::stream_failed;
      status = qvt_status::stream_failed;
    }
  // A longer header than this one (written since create) loses its tail.
  if (header_ok && reused)
    header_ok = qvt_out::cut_at(h, static_cast<long long>(bytes.size()));
  if (header_ok && sync)
    header_ok = qvt_out::sync_file(h) && qvt_out::sync_folder(header);
  if (!header_ok || status > 0) {
    // What reached the disk of the header is cut back to nothing, which
    // needs no space: a data set that failed keeps an empty header.
    qvt_out::cut_at(h, 0);
    std::fclose(h);
    if (!header_ok) status = qvt_status::header_write;
    return false;
  }
  if (std::fclose(h) != 0) {
    bool again = false;
    if (std::FILE* e = qvt_out::open_fresh(header, again)) {
      qvt_out::cut_at(e, 0);
      std::fclose(e);
    }
    status = qvt_status::header_write;
    return false;
  }
  clear_chans();
  return true;
}
