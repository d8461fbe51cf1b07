// Reading a file into a scanner sink (driver/engine/scanner.h): in chunks of one
// reused buffer, and a large file in parts side by side, one thread a
// part. A format's reader is scan_file with a sink of its own, and hands
// on the whole request: the parts, the threads, the byte range, the
// stream and the repair's rules are the reading's, never the format's.
//
//   file_samples samples(channels.size);
//   scan_file(path, samples, request,
//             [&](file_samples& s) { return my_sink(s, channels); });
//
// A file that cannot be read to its end is not taken half: the samples
// are then empty.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "driver/engine/format.h"
#include "driver/platform/platform.h"
#include "driver/engine/sample_stream.h"
#include "driver/engine/samples.h"
#include "driver/engine/scanner.h"
#include "driver/engine/thread_budget.h"

namespace scanner {

// Every byte the reading has taken from files, for all threads: what
// converting a file costs in reads is checked against its size. One
// relaxed add a chunk.
inline std::atomic<std::uint64_t> bytes_read{0};

// Columns of fewer records than this are not made resident at once: a
// small column lies in memory the allocator hands out again from file to
// file, already resident, and its system calls would cost more than the
// few page faults they spare.
inline constexpr std::size_t populate_min = std::size_t{1} << 14;

// Once records are seen, a file is expected to hold as many per byte in
// all as in what was read so far. A fresh page costs a page fault when it
// is first written; asked for at once, the expected room costs one system
// call per column instead. The room made resident is `plus` records and
// those expected in `expected_bytes`.
template <class Sink>
void populate_expected(Sink& sink, std::size_t plus, std::uint64_t read_bytes,
                       std::uint64_t expected_bytes) {
  const double per_byte =
      static_cast<double>(sink.size()) / static_cast<double>(read_bytes);
  const std::size_t records =
      plus + static_cast<std::size_t>(per_byte * static_cast<double>(expected_bytes));
  if (records >= populate_min) sink.populate(records);
}

// Where a part's records go while it is read: with a stream, each slice
// of them is handed on and emptied (the samples then hold one slice at a
// time, and their room is never made resident ahead); without, they stay.
struct hand_off {
  sample_stream* stream = nullptr;
  unsigned part = 0;
  file_samples* samples = nullptr;

  // Room for the records of a slice and one chunk.
  static constexpr std::size_t slice_room = 2 * stream_slice_records;

  // Hands on the slice once it is full (`last`: whatever it holds);
  // false when the stream wants no more.
  bool operator()(bool last) const {
    if (stream == nullptr || samples->empty() ||
        (!last && samples->size() < stream_slice_records))
      return true;
    const bool more = stream->take(part, *samples);
    samples->clear_records();
    if (last && more) stream->end(part);
    return more;
  }
};

// Reads the open file chunk by chunk into the (empty) sink (unbuffered,
// as opened for reading: the chunks are the buffer); false, with
// the sink reset, when it cannot be read to its end. `size` is the file's
// size when known (0 otherwise): the room for its records.
template <class Sink>
bool read_stream(std::FILE* file, std::uint64_t size, bool size_known,
                 Sink& sink, const hand_off& hand = {}) {
  using F = typename Sink::format;
  if (hand.stream != nullptr)
    sink.reserve(hand_off::slice_room);
  else if (size_known)
    sink.reserve(static_cast<std::size_t>(size / min_record_bytes<F> + 1));
  chunk_parser<Sink> parser(sink);
  std::size_t got;
  std::uint64_t read_bytes = 0;
  bool populated = !size_known || hand.stream != nullptr;
  while ((got = std::fread(parser.room(chunk_bytes), 1, chunk_bytes, file)) >
         0) {
    parser.filled(got);
    read_bytes += got;
    bytes_read.fetch_add(got, std::memory_order_relaxed);
    if (!populated && sink.size() > 0) {
      populated = true;
      populate_expected(sink, 0, read_bytes, size);
    }
    if (!hand(false)) return true;
    // A short read that met the end: asking again would only meet it
    // once more, a system call for nothing.
    if (got < chunk_bytes && std::feof(file) != 0) break;
  }
  if (std::ferror(file) != 0) {
    // A file that cannot be read to its end is not taken half.
    sink.reset();
    return false;
  }
  parser.finish();
  hand(true);
  return true;
}

// What a part reads past its end at a time, for the rest of its last line.
inline constexpr std::size_t part_tail_bytes = std::size_t{1} << 12;

// Reads into the sink the lines of the open file that begin in
// [begin, end): the first line that begins at or after `begin`, up to the
// line that holds byte end - 1 (to the end of the file when `end` is
// past it). Lines are cut by line feeds, so the parts [0, m) and [m, n)
// of a file hold each of its lines exactly once. The sink's room is made
// resident for the records expected in `expected_bytes`. False when the
// file cannot be read.
template <class Sink>
bool read_part(std::FILE* file, std::uint64_t begin, std::uint64_t end,
               std::uint64_t expected_bytes, Sink& sink,
               const hand_off& hand = {}) {
  chunk_parser<Sink> parser(sink, begin == 0);
  // A part after the first starts behind the line feed that ends the
  // line holding byte begin - 1, the last line of the part before.
  std::uint64_t at = begin == 0 ? 0 : begin - 1;
  bool started = begin == 0;
  bool populated = hand.stream != nullptr;
  std::uint64_t read_bytes = 0;
  for (;;) {
    // Near its end a part reads only what its last line may still need:
    // the bytes behind are the next part's, which reads them itself.
    std::size_t want = chunk_bytes;
    if (end != UINT64_MAX)
      want = static_cast<std::size_t>(std::min<std::uint64_t>(
          chunk_bytes, (at < end ? end - at : 0) + part_tail_bytes));
    char* const room = parser.room(want);
    std::size_t n;
    if (!read_at(file, room, want, at, n)) return false;
    if (n == 0) break;  // the end of the file
    bytes_read.fetch_add(n, std::memory_order_relaxed);
    std::uint64_t from = at;  // file offset of room[0]
    at += n;
    std::size_t keep = n;
    if (!started) {
      const auto* lf = static_cast<const char*>(std::memchr(room, '\n', n));
      if (lf == nullptr) continue;  // still in the part before's line
      const std::size_t skip = static_cast<std::size_t>(lf + 1 - room);
      started = true;
      from += skip;
      if (from >= end) return true;  // that line ran through the whole part
      keep -= skip;
      std::memmove(room, room + skip, keep);
    }
    // The part ends with the line feed at or after byte end - 1.
    bool last_chunk = false;
    if (from + keep >= end) {
      const std::size_t look =
          from >= end - 1 ? 0 : static_cast<std::size_t>(end - 1 - from);
      if (const auto* lf = static_cast<const char*>(
              std::memchr(room + look, '\n', keep - look))) {
        keep = static_cast<std::size_t>(lf + 1 - room);
        last_chunk = true;
      }
    }
    parser.filled(keep);
    read_bytes += keep;
    if (!populated && sink.size() > 0) {
      populated = true;
      populate_expected(sink, sink.size(), read_bytes, expected_bytes);
    }
    if (!hand(false)) return true;
    if (last_chunk) break;
  }
  parser.finish();
  hand(true);
  return true;
}

// Where part k of a file of `size` bytes read in `parts` parts begins:
// its lines are those that begin in [part_bound(k), part_bound(k + 1)).
inline std::uint64_t part_bound(std::uint64_t size, std::uint64_t parts,
                                std::uint64_t k) {
  return size / parts * k;
}

// Reads the open file of `size` bytes in parts side by side, part k into
// sinks[k], one thread a part: the kept threads of `threads` when given
// (whose turns the caller holds), else threads of their own. Every part
// is at least a byte (so there are at most `size` sinks, and at least
// one). False when a part cannot be read; the sinks then hold what their
// parts gave. A part that runs out of memory ends the whole read the same
// way, on the caller's thread.
template <class Sink>
bool read_parts(std::FILE* file, std::uint64_t size, std::span<Sink> sinks,
                std::span<file_samples> samples = {},
                sample_stream* stream = nullptr,
                thread_budget* threads = nullptr) {
  using F = typename Sink::format;
  const auto parts = static_cast<std::uint64_t>(sinks.size());
  std::vector<char> ok(sinks.size(), 0);
  std::vector<std::exception_ptr> error(sinks.size());
  const auto bound = [&](std::uint64_t k) { return part_bound(size, parts, k); };
  const auto read = [&](std::uint64_t k) {
    try {
      Sink& sink = sinks[k];
      hand_off hand;
      if (stream != nullptr) {
        hand = {stream, static_cast<unsigned>(k), &samples[k]};
        sink.reserve(hand_off::slice_room);
      } else {
        // Room for the whole file in the first part, where the rest is put.
        sink.reserve(static_cast<std::size_t>(
            (k == 0 ? size : size / parts) / min_record_bytes<F> + 1));
      }
      const std::uint64_t end = k + 1 == parts ? UINT64_MAX : bound(k + 1);
      ok[k] = read_part(file, bound(k), end, size / parts, sink, hand) ? 1 : 0;
    } catch (...) {
      error[k] = std::current_exception();
    }
  };
  if (threads != nullptr) {
    threads->run_beside(static_cast<unsigned>(parts),
                        [&](unsigned k) { read(k); });
  } else {
    std::vector<std::thread> own;
    for (std::uint64_t k = 1; k < parts; ++k) own.emplace_back(read, k);
    read(0);
    for (std::thread& t : own) t.join();
  }
  for (const std::exception_ptr& e : error)
    if (e) std::rethrow_exception(e);
  return std::find(ok.begin(), ok.end(), 0) == ok.end();
}

// Files of this size or more are read in parts side by side, one thread a
// part, when the machine has the processors: a day's file parses in
// about a sixth of the time on six. An hour's file would gain less than
// a thread and a part's own memory cost, and the conversion reads the
// next of those while it writes this one's data set; so would a part of
// less than part_min bytes.
inline constexpr std::uint64_t split_min = std::uint64_t{4} << 20;
inline constexpr std::uint64_t part_min = std::uint64_t{2} << 20;
inline constexpr unsigned max_parts = 16;

// The parts of a file of `size` bytes: one a usable processor, at most
// `most` (0: no bound but theirs) and max_parts.
inline unsigned reading_parts(std::uint64_t size, unsigned most = 0) {
  if (size < split_min || !positional_reads()) return 1;
  unsigned n = usable_processors();
  if (most != 0) n = std::min(n, most);
  n = static_cast<unsigned>(std::min<std::uint64_t>(n, size / part_min));
  return std::clamp(n, 1u, max_parts);
}

// The file at `path`, opened for reading by scan_opened: unbuffered, or
// null with the status that tells why not. Closed on every way out, a
// failed allocation's too.
using opened_file = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
inline opened_file open_for_scan(const std::string& path, read_status& status) {
  std::FILE* opened = nullptr;
  status = open_regular(path, opened);
  if (status != read_status::ok) return {nullptr, &std::fclose};
  std::setvbuf(opened, nullptr, _IONBF, 0);  // the chunks are the buffer
  return {opened, &std::fclose};
}

// scan_file of a file open_for_scan opened, read from its start (a
// reader that looked at it before rewinds it).
template <class MakeSink>
read_status scan_opened(std::FILE* opened, file_samples& samples,
                        const read_request& request, MakeSink make_sink);

// Reads the file at `path` into `samples` (cleared first) through sinks
// that make_sink(file_samples&) makes, one a part: in `request.parts`
// parts, 1 for one piece, 0 as suits the file's size and the machine (at
// most `request.most_parts` then, 0: no bound but the machine's). With
// `request.stream`, the records are handed on to it instead, slice by
// slice, and the samples keep the first part's site and every part's
// counts; with a byte range, only its lines are read, in one piece.
template <class MakeSink>
read_status scan_file(const std::string& path, file_samples& samples,
                      const read_request& request, MakeSink make_sink) {
  samples = file_samples(samples.channels());
  samples.dated_only = request.repair;
  read_status s;
  const opened_file file = open_for_scan(path, s);
  if (!file) return s;
  return scan_opened(file.get(), samples, request, make_sink);
}

template <class MakeSink>
read_status scan_opened(std::FILE* opened, file_samples& samples,
                        const read_request& request, MakeSink make_sink) {
  using Sink = decltype(make_sink(samples));
  samples = file_samples(samples.channels());
  samples.dated_only = request.repair;
  std::uint64_t size = 0;
  const bool size_known = file_size(opened, size);
  if ((request.begin != 0 || request.end != UINT64_MAX) && positional_reads()) {
    Sink sink = make_sink(samples);
    return read_part(opened, request.begin, request.end,
                     request.end - request.begin, sink)
               ? read_status::ok
               : read_status::read_failed;
  }
  unsigned parts = request.parts;
  if (parts == 0)
    parts = size_known ? reading_parts(size, request.most_parts) : 1;
  // The caller's thread reads the first part; the others need threads
  // that are free.
  const thread_budget::lease more(request.threads, parts > 1 ? parts - 1 : 0);
  parts = 1 + more.count();
  if (parts > 1 && size_known && positional_reads()) {
    // Every part at least a byte: the bounds then strictly increase.
    parts = static_cast<unsigned>(
        std::min<std::uint64_t>(parts, std::max<std::uint64_t>(size, 1)));
    if (request.stream != nullptr) request.stream->begin(parts);
    std::vector<file_samples> part;
    for (unsigned k = 0; k < parts; ++k) {
      part.emplace_back(samples.channels());
      part.back().dated_only = request.repair;
    }
    std::vector<Sink> sinks;
    for (file_samples& p : part) sinks.push_back(make_sink(p));
    if (!read_parts(opened, size, std::span<Sink>(sinks),
                    std::span<file_samples>(part), request.stream,
                    request.threads))
      return read_status::read_failed;  // not taken half
    if (request.stream != nullptr) {
      // Nothing but the first part's site and the counts is left.
      samples.site = part[0].site;
      for (const file_samples& p : part)
        samples.counts.lines_not_records += p.counts.lines_not_records;
      return read_status::ok;
    }
    samples = std::move(part[0]);
    // Each part goes once appended, its columns kept for the next file's
    // parts (driver/engine/kept_memory.h).
    for (std::size_t k = 1; k < part.size(); ++k) {
      samples.append(part[k]);
      part[k] = file_samples(samples.channels());
    }
    return read_status::ok;
  }
  Sink sink = make_sink(samples);
  if (request.stream != nullptr) request.stream->begin(1);
  return read_stream(opened, size, size_known, sink,
                     {request.stream, 0, &samples})
             ? read_status::ok
             : read_status::read_failed;
}

}  // namespace scanner
