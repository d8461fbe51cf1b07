// chan: one channel of a QVT data set.
//
// A channel is the descriptor that the header lists in a [channel] section
// (number, name, unit, scaling, encoding, first sample and sample count)
// plus its binary data file. The data file holds the samples back to back
// from absolute sample index `offset` on, each in the channel's encoding
// (`code`: u2, u3, u4 or f4, little-endian; txt has no binary form):
//
//   stored = (x - base) / (scale * sensitivity) + wBase[code]
//
// truncated to an integer for u2/u3/u4, rounded to a single for f4; a value
// of 1.5e38 or more, NaN, or a value outside the encoding's range is stored
// as the invalid code (tValid, or the single 2e38 for f4).
//
// Fields are public: the data set hands out chan pointers and callers set
// the descriptor before the first samples are written. A chan that belongs
// to a data set is owned and destroyed by it.
#pragma once

#include <cstdint>
#include <ios>
#include <iosfwd>
#include <string>

#include "dts/span.h"
#include "qvt/data_file.h"
#include "qvt/encoding.h"
#include "qvt/path_name.h"
#include "qvt/status.h"

class chan {
 public:
  // Columns of the encoding table (qvt/encoding.h), indexed by code.
  // Encoding names: "u2", "u3", "u4", "f4", "txt".
  static constexpr auto cod = qvt_enc::column<qvt_enc::count>(
      [](const qvt_enc::encoding& e) { return e.name; });
  // Bytes per sample of the binary codes 0 to 3.
  static constexpr auto lSize = qvt_enc::column<qvt_enc::binary_count>(
      [](const qvt_enc::encoding& e) { return e.bytes; });
  // Term added when encoding (codes 0 to 3): rBase + 0.5, 0 for f4.
  static constexpr auto wBase =
      qvt_enc::column<qvt_enc::binary_count>(qvt_enc::write_term);
  // Centre code used when decoding (codes 0 to 3).
  static constexpr auto rBase = qvt_enc::column<qvt_enc::binary_count>(
      [](const qvt_enc::encoding& e) { return e.centre; });
  // Invalid code of the integer encodings (codes 0 to 2).
  static constexpr auto tValid = qvt_enc::column<qvt_enc::integer_count>(
      [](const qvt_enc::encoding& e) { return e.invalid; });
  // Open modes by `mode`: 0 read, 1 read-write (file must exist), 2 create.
  static const std::ios_base::openmode opm[3];

  std::string file;        // path of the data file
  int code = -1;           // index into cod; -1 not set
  int offset = 0;          // absolute index of the file's first sample
  int length = 0;          // samples held in the file
  double scale = 1.0;      // first factor of the encoding
  double sensitivity = 1.0;  // second factor; the encoding uses the product
  double base = 0.0;       // physical value of the centre code
  DT::time delay;          // carried to and from the header only
  int channel = -1;        // channel number, unique within a data set
  std::string name;
  std::string unit;
  double rotation = 0.0;   // carried to and from the header only
  std::string comment;
  data_file stream;        // the data file while it is open
  int status = qvt_status::defaults;  // last status code (qvt/status.h)
  int mode = 0;            // open mode, index into opm
  int pos = 0;             // absolute index at which wri starts filling
  // Made anew (mode 2): the folder's listing had no file at its path, so
  // the open does not look for one to write over.
  bool known_new = false;

  // A channel for the header reader: defaults, the given mode, status
  // defaults.
  explicit chan(int mode);
  // A new channel: data file qvt_path::channel_file, status not_opened,
  // nothing opened.
  chan(const std::string& base, int channel, int code, int offset, int mode);
  // A copy of tmpl's descriptor, empty at offset 0; channel < 0 keeps
  // tmpl's number. Status not_opened, nothing opened.
  chan(const std::string& base, const chan& tmpl, int mode, int channel);
  chan(const chan&) = delete;
  chan& operator=(const chan&) = delete;
  ~chan();

  // Every descriptor field to its default, status defaults; mode and
  // stream stay.
  void init();
  // Reads one [channel] section from just after its "]"; dir is put in
  // front of the file name the section gives. 0 and status not_opened on
  // success; status channel_syntax with the entry reader's result (-1..-4)
  // or with -6 for a file name that is not a bare name, or channel_code
  // with -5 for an unknown code.
  int init(std::istream& is, const std::string& dir);

  // Opens the data file in `mode` (once: only on status not_opened).
  // Status ok, file_open or reopen.
  int open();
  // wri ("write invalid"): writes n invalid codes from index pos on, the
  // gap filling of rewrite. Changes neither pos nor length. Status ok,
  // no_binary_code or stream_failed; stream_failed also for a run that
  // would end past byte 2,147,483,647.
  void wri(int n);
  // Writes v[0..n) as the samples start .. start+n-1, filling any gap
  // before them with invalid codes and dropping values before `offset`.
  // Returns the new status: ok, dropped, file_open, no_binary_code,
  // stream_failed, or a status that stops it. A block that would end past
  // byte 2,147,483,647 (or index 2^31 - 1) is refused whole with
  // stream_failed, and pos and length stay as they were.
  int rewrite(int n, const double* v, int start);
  // Decodes n samples from absolute index start into v; missing samples
  // and indices outside offset .. offset+length-1 give NaN.
  // Returns the new status: ok, file_open, no_binary_code, stream_failed,
  // or a status that stops it.
  int read(int n, double* v, int start);
  // errase ("erase", the name kept as the format has always spelled it):
  // empties the data file and starts it at `offset`. Does not look at the
  // status, so it also revives a channel stopped by an error. Status ok,
  // file_open or read_only.
  int errase(int offset);

  // wrs ("write section"): writes this channel's [channel] section of the
  // header. Checks nothing; the caller checks the stream.
  void wrs(std::ostream& os) const;
};
