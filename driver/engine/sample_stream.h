// sample_stream: a file's records handed on while the file is read, a
// slice at a time, instead of held whole (read_request::stream,
// driver/engine/format.h). A large file is read in parts side by side; each
// part hands on its own slices, in the file's order within the part, on
// the thread that reads it.
//
//   struct writer : sample_stream {
//     bool take(unsigned part, const file_samples& slice) override;
//   };
#pragma once

#include <cstddef>

class file_samples;

class sample_stream {
 public:
  // The records that part `part` read since its last slice (none
  // dropped, none repeated); the slice is emptied once this returns.
  // False stops the part's reading: nothing more is handed on from it.
  virtual bool take(unsigned part, const file_samples& slice) = 0;
  // Before any slice: the file is read in `parts` parts (0 .. parts - 1),
  // which a second reading given that many parts cuts where this one did.
  virtual void begin(unsigned parts) { (void)parts; }
  // After part `part`'s last slice, on its thread: what it still holds
  // is written there, beside the other parts, not after them all.
  virtual void end(unsigned part) { (void)part; }

 protected:
  ~sample_stream() = default;
};

// Records a slice holds about (at most this and one chunk's records):
// a channel's samples of a slice fill a data file's window (64 KiB), so
// that they go to the file from the slice itself, never copied through
// the window; a slice's samples are still in the cache while they are
// written.
inline constexpr std::size_t stream_slice_records = std::size_t{1} << 14;
