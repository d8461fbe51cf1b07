// data_file: a channel's binary data file, with a write-back buffer.
//
// The converter writes one sample per call at successive positions over
// several channels. Going through std::fstream would cost a system call
// per seek; data_file keeps one buffered window and makes a seek to the
// position it already stands at (or into the buffered window) free, so
// successive single-sample writes reach the file as large sequential
// writes. Positions are byte offsets from the start of the file.
//
// Errors are sticky, as with a stream: after a failed open, seek, read or
// write, fail() is true until clear(). Because writes are buffered, a
// write that the device refuses (a full disk) fails at the flush that
// carries it: when the window moves, at flush() or at close(); callers
// that must know check close().
//
// Built on the system's descriptors (qvt/output_file.h): positional
// reads and writes, no FILE and its buffer; the window is 64 KiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ios>
#include <string>

class data_file {
 public:
  data_file() = default;
  data_file(const data_file&) = delete;
  data_file& operator=(const data_file&) = delete;
  // Writes out what is buffered and closes the file.
  ~data_file();

  // Opens path: in = read only; in|out = read-write, the file must exist;
  // in|out|trunc = read-write, created or truncated to empty. Always
  // binary. False (and fail()) when the file cannot be opened. `absent`:
  // the caller knows that nothing was at the path, so a file to be
  // truncated is made without looking for one to write over.
  bool open(const std::string& path, std::ios_base::openmode how,
            bool absent = false);
  // Opens path read only when it is a regular file of a single name, not
  // reached through a link (qvt_out::open_own); `size` gets its bytes.
  bool open_own(const std::string& path, std::int64_t& size);
  bool is_open() const;
  // Writes out what is buffered and closes; false when anything written
  // since the last check failed to reach the file.
  bool close();
  // Writes out what is buffered, so that the file holds exactly what was
  // written (an older, longer file it was made over is cut); false on
  // failure.
  bool flush();
  // flush(), then the file's bytes to the device; false on failure.
  bool sync();

  // Moves to byte position pos (0 ..); false and fail() when not open or
  // out of range.
  bool seek(std::int64_t pos);
  std::int64_t tell() const;
  // Writes n bytes at the current position; false and fail() on failure.
  bool write(const unsigned char* p, std::size_t n);
  // The next n bytes from the current position on are written through
  // another handle on the same file: what is buffered goes out, and the
  // position and the file's written end move past them, so that neither
  // a later write nor the close takes them for the old file's bytes.
  // False and fail() on failure.
  bool skip(std::int64_t n);
  // Reads up to n bytes from the current position; returns the number
  // read (short at the end of the file, which is not a failure).
  std::size_t read(unsigned char* p, std::size_t n);

  bool fail() const;
  void clear();

 private:
  struct impl;
  // Takes the opened file (none: a failed open).
  bool adopt(int fd, bool writable, bool reused);
  impl* d_ = nullptr;
  bool failed_ = false;
};
