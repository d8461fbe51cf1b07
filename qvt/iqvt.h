// iqvt: the in-memory header of a QVT data set.
//
// The data set's own values (start date, sampling interval, length, site,
// position, comment), its channels and its status. On disk the header is
// the text file `file` + ".qvt"; channel k's data file is `file` + "." + k.
// iqvt reads headers (open, the header reader) and copies itself from a
// template; qvt (qvt/qvt.h) adds the life cycle of a writable data set.
//
//   iqvt h;
//   if (h.open("survey/S01_201905051200.qvt"))    // read-only
//     for (auto& c : h.chans) use(c->name, c->unit);
//
// A new object is closed (status closed). Fields are public: callers set header
// values directly between create and close.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "dts/date.h"
#include "dts/span.h"
#include "qvt/chan.h"
#include "qvt/status.h"

class basic_val;

class iqvt {
 public:
  // Header file extension: ".qvt".
  static const char* const ext;
  // Header magics: 0 "#qvtTXT0" (written and read), 1 "#qvtBZ20" (refused).
  static const char* const qvt_type_id[2];
  // The end line of a header must come within its first 64 MiB: a header
  // is text of a few kilobytes, and 100,000 channel sections still fit.
  // What a header holds is kept in memory, so a bound on what is read of
  // it bounds what opening one may take; the Python reader keeps the same
  // bound.
  static constexpr std::int64_t header_limit = std::int64_t{64} << 20;

  int status = qvt_status::closed;  // status code (qvt/status.h)
  int mode = 0;            // open mode every channel made here receives
  std::string file;        // base path of the data set
  int length = 0;          // samples of the data set
  int version = 100;
  std::string comment;
  std::vector<std::unique_ptr<chan>> chans;  // in the order added or read
  DT::date date;           // time of sample index 0
  DT::time sampling;       // time between consecutive sample indices
  std::string site;
  std::string latitude;
  std::string longitude;
  std::string height;

  iqvt();
  iqvt(const iqvt&) = delete;
  iqvt& operator=(const iqvt&) = delete;
  // Destroys the channels, last added first; writes nothing.
  ~iqvt();

  // Header values to their defaults, status defaults; file, mode, chans
  // stay.
  void init();
  // Copies tmpl's header values under base path `path`; with copy_chans,
  // adds an empty copy of each of tmpl's channels. Status ok.
  void init(const std::string& path, const iqvt& tmpl, bool copy_chans);
  // The header reader: reads the text after the 8-byte magic. Status ok,
  // header_syntax, header_name or zero_sampling.
  void init(std::istream& is);

  // Base path from a header path: a final ".qvt" (any case) is removed
  // when the path is at least 5 characters long.
  void qvtfile(const std::string& path);
  // Destroys every channel, last added first; status closed.
  void clear_chans();
  // The same as clear_chans.
  void close();
  // Reads the header at path read-only; true when its status is ok.
  bool open(const std::string& path);

  // The channel with that number, searching from the last added; or null.
  chan* find(int channel) const;

  // Reads a section header line: its first name character in lower case,
  // 32 for the end line "[]", 0 when none can be read.
  static int rds(std::istream& is);
  // Reads the entries of a section into the n slots (n < 0: all into the
  // first slot). 0 at the next section, -1..-4 on failure.
  static int rdkey(int n, basic_val** slots, std::istream& is);
};
