// qvt: a QVT data set and its life cycle.
//
//   qvt q;
//   if (!q.create("out/S01_201905051200")) fail();   // out/...qvt, empty
//   q.date = start; q.sampling = DT::time{1000000}; q.length = n;
//   chan* c = q.add(1, 3, 0);                         // channel 1, f4
//   c->name = "Bx"; c->unit = "nT";
//   q.write(1, n, values);                            // appends n samples
//   q.rewrite(1, 1, &x, i);                           // sample i in place
//   if (!q.close(0)) fail();                          // writes the header
//
// The header is written once, at close(0) or destruction, and only when
// the data set has not stopped on an error: a data set that failed keeps
// the empty header that create made, so it never looks finished.
#pragma once

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <string>

#include "qvt/iqvt.h"

namespace qvt_path {
class folder_listing;
}

class qvt : public iqvt {
 public:
  qvt() = default;
  // Closes with how 0, then releases whatever channels are left.
  ~qvt();

  // A new, empty data set with base path `path`; creates the empty header.
  // False (create_failed) when the header's path holds anything but a
  // regular file: a FIFO would block the create, a device take the header.
  bool create(const std::string& path);
  // The same for a data set in the folder `listing` has listed: its files
  // are asked of the listing, not of the file system (qvt/file_kind.h),
  // and one it had not is made without first being looked for. The
  // listing must outlive the data set.
  bool create(const std::string& path, const qvt_path::folder_listing* listing);
  // A new data set with tmpl's header values (and empty copies of its
  // channels when copy_chans); no file is made before the close.
  bool create(const std::string& path, const iqvt& tmpl, bool copy_chans);
  // The same from a template header on disk.
  bool create(const std::string& path, const std::string& tmpl_path,
              bool copy_chans);
  // Opens an existing data set for update.
  bool open(const std::string& path);

  // A new channel owned by the data set; null on failure
  // (duplicate_channel: the number is in use).
  chan* add(int channel, int code, int offset);
  // A new channel copied from tmpl (number `channel`, or tmpl's when < 0).
  chan* add(const chan* tmpl, int channel);
  // Appends n samples after the channel's stored samples.
  int write(int channel, int n, const double* v);
  // The same for samples already encoded: the stored values as the
  // channel's encoding gives them (qvt/encoding.h, with the channel's
  // base and factor), for a caller that encodes as it reads. Only the
  // encoding's low bytes of each value are written.
  int write_stored(int channel, int n, const std::uint32_t* stored);
  // The same into any data file open for writing, at its position: the
  // f4 channels' bytes (4 a value, little-endian). False on failure.
  static bool put_stored(data_file& f, int n, const std::uint32_t* stored);
  // Opens the channel's data file for its samples to be written, so that
  // other handles may write into it (data_file::open with in|out) before
  // any sample is appended here.
  int open_stored(int channel);
  // Appends n samples that another handle on the channel's data file
  // wrote at their place: counted as written, the bytes left as they are.
  int skip_stored(int channel, int n);
  // Counts n samples of a channel whose data file the caller has made
  // whole (written elsewhere and put at its path): the file is not
  // opened, and close writes the header over it as it is.
  int book_stored(int channel, int n);
  // Writes n samples at absolute sample index start (chan::rewrite).
  int rewrite(int channel, int n, const double* v, int start);
  // Removes a channel; its data file is closed and stays on disk.
  bool remove(int channel);
  // how 0: writes the header, closes every data file; true on success.
  // how 1 or other: abandons the data set (status abandoned or
  // abandoned_other), false. With how 0 the data files are written out
  // first: one that cannot be (a full disk) gives stream_failed and false,
  // and the header is left as it was; a header that cannot be opened,
  // written or closed gives header_write and false.
  // The channels stay in chans after a failure.
  bool close(int how);

  // close(0) also puts the data set on the device: the channel files
  // before the header is written, then the header and its folder, so a
  // power loss after a true close leaves the data set whole. Off, the
  // data set is as safe against a killed process (the header is written
  // whole, after the channel files) and no slower.
  bool sync = false;

  // wrs ("write section"): writes the whole header; type indexes
  // qvt_type_id (0 for every header this library writes).
  void wrs(std::ostream& os, int type) const;

 private:
  // The channel that write and write_stored append n samples to, with
  // its stream at the end of its samples; null (and status set) when it
  // cannot take them.
  chan* append_target(int channel, int n);
  const qvt_path::folder_listing* listing_ = nullptr;
  // The empty header create made, held open for the close to write
  // (where the system lets an open file be replaced): one open a data
  // set instead of two. Null when not held.
  std::FILE* header_ = nullptr;
  void drop_header();
  // Books n appended samples, or the failure to write them.
  int appended(chan* c, int n, bool written);
};
