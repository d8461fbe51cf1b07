#include "qvt/data_file.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "qvt/output_file.h"

// One window of the file is held in memory. [start, start + len) are the
// bytes the window knows (read from the file or written by us); of them,
// [dlo, dhi) are written but not yet in the file. Writes always extend the
// window contiguously, so the known bytes never have holes, and a flush
// is one positional write. The file is the system's descriptor, no FILE:
// this window is the only buffer, so a failed write shows at the flush
// that made it.
struct data_file::impl {
  static constexpr std::size_t capacity = 64 * 1024;

  int fd = -1;
  bool writable = false;
  // Not zeroed: only the bytes the window is given are ever read, and a
  // file written in large blocks never touches it.
  std::unique_ptr<unsigned char[]> buf =
      std::make_unique_for_overwrite<unsigned char[]>(capacity);
  std::int64_t start = 0;
  std::size_t len = 0;
  std::size_t dlo = 0;
  std::size_t dhi = 0;
  std::int64_t pos = 0;
  // A file opened to be made afresh that already existed is written over
  // in place: bytes from `high` on are the old file's, and are cut off at
  // the close.
  bool reused = false;
  std::int64_t high = 0;

  bool dirty() const { return dhi > dlo; }

  bool write_os(std::int64_t p, const unsigned char* bytes, std::size_t n) {
    return qvt_out::write_at(fd, bytes, n, p);
  }

  bool write_back() {
    if (!dirty()) return true;
    const std::size_t n = dhi - dlo;
    const bool ok =
        write_os(start + static_cast<std::int64_t>(dlo), buf.get() + dlo, n);
    // The bytes are given up either way: retrying a full disk at every
    // later flush would only repeat the failure.
    dlo = dhi = 0;
    return ok;
  }

  // Empties the window and puts it at p, after writing it out.
  bool move_to(std::int64_t p) {
    const bool ok = write_back();
    start = p;
    len = 0;
    return ok;
  }

  bool in_window(std::int64_t p) const {
    return p >= start && p < start + static_cast<std::int64_t>(len);
  }
};

data_file::~data_file() {
  close();
  delete d_;
}

bool data_file::open(const std::string& path, std::ios_base::openmode how,
                     bool absent) {
  if (is_open()) close();
  const auto in = std::ios_base::in;
  const auto out = std::ios_base::out;
  const auto trunc = std::ios_base::trunc;
  const auto m = how & (in | out | trunc | std::ios_base::app);
  if (m != in && m != (in | out) && m != (in | out | trunc) && m != out &&
      m != (out | trunc)) {
    failed_ = true;
    return false;
  }
  // A file to be made afresh that exists is opened as it is and cut to
  // what was written at the close instead: on ext4, a file truncated to
  // nothing and written again is sent to the disk as soon as it is closed
  // (a guard for programs that replace files that way), so a conversion
  // run again over its output would wait for the device at every file.
  // A file to be written, afresh or for update, is never reached through
  // a link (qvt/output_file.h); reading follows links as any reader does.
  bool reused = false;
  int fd = -1;
  if (m == in)
    fd = qvt_out::open_read_fd(path);
  else if (m == (in | out))
    fd = qvt_out::open_existing_fd(path);
  else
    fd = qvt_out::open_fresh_fd(path, reused, absent);
  return adopt(fd, (m & out) != 0, reused);
}

bool data_file::open_own(const std::string& path, std::int64_t& size) {
  if (is_open()) close();
  long long bytes = 0;
  const int fd = qvt_out::open_own_fd(path, bytes);
  size = bytes;
  return adopt(fd, false, false);
}

bool data_file::adopt(int fd, bool writable, bool reused) {
  if (fd < 0) {
    failed_ = true;
    return false;
  }
  if (d_ == nullptr) d_ = new impl;
  d_->fd = fd;
  d_->writable = writable;
  d_->start = d_->pos = 0;
  d_->len = d_->dlo = d_->dhi = 0;
  d_->reused = reused;
  d_->high = 0;
  failed_ = false;
  return true;
}

bool data_file::is_open() const { return d_ != nullptr && d_->fd >= 0; }

bool data_file::close() {
  if (!is_open()) return true;
  bool ok = d_->write_back();
  if (d_->reused && !qvt_out::cut_fd(d_->fd, d_->high)) ok = false;
  if (!qvt_out::close_fd(d_->fd)) ok = false;
  d_->fd = -1;
  d_->len = 0;
  if (!ok) failed_ = true;
  return ok;
}

bool data_file::flush() {
  if (!is_open()) return true;
  bool ok = d_->write_back();
  // Cut here, not only at the close: a header written after the flush
  // must never describe a file that is still the older one's length.
  if (ok && d_->reused && !qvt_out::cut_fd(d_->fd, d_->high)) ok = false;
  if (!ok) failed_ = true;
  return ok;
}

bool data_file::sync() {
  if (!flush()) return false;
  const bool ok = qvt_out::sync_fd(d_->fd);
  if (!ok) failed_ = true;
  return ok;
}

bool data_file::seek(std::int64_t pos) {
  if (failed_ || !is_open() || pos < 0) {
    failed_ = true;
    return false;
  }
  d_->pos = pos;  // no system call: the next read or write finds its window
  return true;
}

std::int64_t data_file::tell() const {
  return is_open() && !failed_ ? d_->pos : -1;
}

bool data_file::write(const unsigned char* p, std::size_t n) {
  if (failed_ || !is_open() || !d_->writable) {
    failed_ = true;
    return false;
  }
  impl& w = *d_;
  if (w.reused && w.pos > w.high) {
    // What a truncated file would hold there: zeros, not the old bytes.
    const std::int64_t target = w.pos;
    static const unsigned char zeros[4096] = {};
    w.pos = w.high;
    while (w.pos < target) {
      const auto k = static_cast<std::size_t>(
          std::min<std::int64_t>(target - w.pos, sizeof zeros));
      if (!write(zeros, k)) return false;
    }
  }
  if (n >= impl::capacity || (n >= impl::capacity / 2 && !w.dirty())) {
    // A block of a window or more goes to the file as it is: copied
    // through the window it would cost a copy and a system call per
    // window. So does one of half a window with nothing buffered before
    // it (a streamed part's last slice of a channel): buffered, it would
    // only wait for the close, and fault the window's pages in. What the
    // window holds is written out first and forgotten, since the block
    // may overwrite it.
    const bool ok = w.move_to(w.pos + static_cast<std::int64_t>(n)) &&
                    w.write_os(w.pos, p, n);
    if (!ok) {
      failed_ = true;
      return false;
    }
    w.pos += static_cast<std::int64_t>(n);
    w.high = std::max(w.high, w.pos);
    return true;
  }
  while (n > 0) {
    const std::int64_t end = w.start + static_cast<std::int64_t>(w.len);
    const bool fits = w.pos >= w.start && w.pos <= end &&
                      w.pos < w.start + static_cast<std::int64_t>(impl::capacity);
    if (!fits && !w.move_to(w.pos)) {
      failed_ = true;
      return false;
    }
    const auto at = static_cast<std::size_t>(w.pos - w.start);
    const std::size_t k = std::min(n, impl::capacity - at);
    // A sample is a few bytes: a plain loop beats a call into memcpy.
    if (k <= 8)
      for (std::size_t i = 0; i < k; ++i) w.buf[at + i] = p[i];
    else
      std::memcpy(w.buf.get() + at, p, k);
    if (w.dirty()) {
      w.dlo = std::min(w.dlo, at);
      w.dhi = std::max(w.dhi, at + k);
    } else {
      w.dlo = at;
      w.dhi = at + k;
    }
    w.len = std::max(w.len, at + k);
    w.pos += static_cast<std::int64_t>(k);
    w.high = std::max(w.high, w.pos);
    p += k;
    n -= k;
  }
  return true;
}

bool data_file::skip(std::int64_t n) {
  if (failed_ || !is_open() || !d_->writable || n < 0) {
    failed_ = true;
    return false;
  }
  impl& w = *d_;
  w.pos += n;
  if (!w.move_to(w.pos)) {
    failed_ = true;
    return false;
  }
  w.high = std::max(w.high, w.pos);
  return true;
}

std::size_t data_file::read(unsigned char* p, std::size_t n) {
  if (failed_ || !is_open()) {
    failed_ = true;
    return 0;
  }
  impl& w = *d_;
  std::size_t done = 0;
  while (done < n) {
    if (!w.in_window(w.pos)) {
      if (!w.move_to(w.pos) || !qvt_out::read_at(w.fd, w.buf.get(), impl::capacity, w.pos, w.len)) {
        w.len = 0;
        failed_ = true;
        return done;
      }
      if (w.len == 0) break;  // end of the file
    }
    const auto at = static_cast<std::size_t>(w.pos - w.start);
    std::size_t k = std::min(n - done, w.len - at);
    if (w.reused) {
      // The old file's bytes behind what was written are not there.
      if (w.pos >= w.high) break;
      k = std::min(k, static_cast<std::size_t>(w.high - w.pos));
    }
    std::memcpy(p + done, w.buf.get() + at, k);
    w.pos += static_cast<std::int64_t>(k);
    done += k;
  }
  return done;
}

bool data_file::fail() const { return failed_; }

void data_file::clear() { failed_ = false; }
