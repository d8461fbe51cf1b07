// Bringing a data set on disk back into memory through its header.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <istream>
#include <streambuf>
#include <string>

#include "qvt/iqvt.h"
#include "qvt/qvt.h"
#include "qvt/status.h"

namespace {

// The bytes of another buffer up to a limit, and no further: past it the
// header reader meets the end of its input, so that a header of any size
// (or a file that never ends) costs at most what the limit's worth of
// text does. cut() tells that end from the file's own.
class capped_buf : public std::streambuf {
 public:
  capped_buf(std::streambuf& from, std::int64_t limit)
      : from_(from), left_(limit) {}
  bool cut() const { return cut_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (left_ <= 0) {
      cut_ = !traits_type::eq_int_type(from_.sgetc(), traits_type::eof());
      return traits_type::eof();
    }
    const std::streamsize n = from_.sgetn(
        buf_, static_cast<std::streamsize>(
                  std::min<std::int64_t>(sizeof buf_, left_)));
    if (n <= 0) return traits_type::eof();
    left_ -= n;
    setg(buf_, buf_, buf_ + n);
    return traits_type::to_int_type(buf_[0]);
  }

 private:
  std::streambuf& from_;
  std::int64_t left_;
  bool cut_ = false;
  char buf_[1 << 16];
};

// The steps the read-only and the update open share, from the header path
// on; the caller has released what the object held. compressed_status is
// what a "#qvtBZ20" header gives, which differs between the two.
bool read_header(iqvt& d, const std::string& path, int mode,
                 int compressed_status) {
  d.qvtfile(path);
  d.mode = mode;
  // Binary, so that a carriage return before a line feed reaches the
  // reader as the white space it is, and a multi-line comment comes back
  // byte for byte.
  std::ifstream is(d.file + iqvt::ext,
                   std::ios_base::in | std::ios_base::binary);
  if (!is.is_open()) {
    d.status = qvt_status::header_open;
    return false;
  }
  char magic[8];
  if (!is.read(magic, sizeof magic)) {
    d.status = qvt_status::header_magic;
    return false;
  }
  if (std::memcmp(magic, iqvt::qvt_type_id[1], sizeof magic) == 0) {
    d.status = compressed_status;
    return false;
  }
  if (std::memcmp(magic, iqvt::qvt_type_id[0], sizeof magic) != 0) {
    d.status = qvt_status::unknown_magic;
    return false;
  }
  // What lies behind the end line is never read; a header that has not
  // ended by the limit is refused there, as the Python reader refuses it.
  capped_buf capped(*is.rdbuf(), iqvt::header_limit - std::int64_t{sizeof magic});
  std::istream text(&capped);
  d.init(text);
  if (d.status != qvt_status::ok && capped.cut())
    d.status = qvt_status::header_too_large;
  return d.status == qvt_status::ok;
}

}  // namespace

bool iqvt::open(const std::string& path) {
  if (status != qvt_status::closed) clear_chans();
  return read_header(*this, path, 0, qvt_status::compressed);
}

bool qvt::open(const std::string& path) {
  // The data set held so far is finished as destruction would: its header
  // is written when it is in order, its channels are released either way.
  if (status != qvt_status::closed) {
    close(0);
    clear_chans();
  }
  return read_header(*this, path, 1, qvt_status::compressed_update);
}

bool qvt::create(const std::string& path, const std::string& tmpl_path,
                 bool copy_chans) {
  iqvt tmpl;
  // A template that cannot be read leaves tmpl with a status above 0
  // (header_open to unknown_magic, or header_syntax to zero_sampling),
  // which the template form refuses with create_failed after
  // finishing the data set held so far: the failure is never reported as
  // success, and nothing held before is lost without its header.
  tmpl.open(tmpl_path);
  return create(path, tmpl, copy_chans);
}
