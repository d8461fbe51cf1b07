#include "driver/streamed_set.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <memory>

#include "driver/platform.h"
#include "driver/repair.h"
#include "driver/sample_stream.h"
#include "driver/scan_file.h"
#include "qvt/data_file.h"
#include "qvt/encoding.h"
#include "qvt/file_kind.h"
#include "qvt/output_file.h"
#include "qvt/qvt.h"

namespace {

constexpr std::uint32_t fill_stored = qvt_enc::f4_invalid;

// Bytes at each end of a file in which its first and last records are
// looked for: many records' worth.
constexpr std::uint64_t end_bytes = std::uint64_t{1} << 16;

// One part's writing: the grid seconds it reached, and after the first
// part, a data file a channel of its own, at the part's first second.
struct part_writer {
  std::int64_t first = -1, last = -1;  // grid indices written
  std::array<data_file, max_channels> files;
  set_missing missing{};
  std::size_t records = 0, bad_values = 0;
  // Records of the slice on successive grid seconds: from record `from`
  // on, at grid second `second` on.
  struct run {
    std::size_t from, records;
    std::int64_t second;
  };
  std::vector<run> runs;
  // Repairing: the part's records in pieces whose neighbours lie within
  // an hour of each other (driver/repair.h), and its last time.
  std::vector<std::size_t> pieces;
  std::int64_t first_time = 0, last_time = 0;
};

// Writes each part's records to their grid seconds: the first part's
// through the data set's writer, the others' through files of their own
// on the channel files. With no writer, every part writes into the files
// `aside` (one a channel, there and empty), which take the channel
// files' place only once the whole file has streamed: a data set that is
// there stays untouched until then.
class set_stream final : public sample_stream {
  using run = part_writer::run;

 public:
  // `repair`: a file that repairing would drop strays from does not
  // stream either (the records of one that streams are on ever later
  // seconds: none repeats one).
  set_stream(set_writer* w, const set_target& t, const file_grid& g,
             bool repair, const std::vector<std::string>* aside = nullptr)
      : writer_(w), aside_(aside), target_(t), grid_(g), repair_(repair) {}

  bool take(unsigned part, const file_samples& slice) override {
    if (stop_.load(std::memory_order_relaxed)) return false;
    if (part >= parts_.size()) return stop(irregular_);
    if (!parts_[part]) parts_[part] = std::make_unique<part_writer>();
    part_writer& p = *parts_[part];
    const std::size_t m = slice.size();
    // The slice as runs of records on successive grid seconds: one run
    // for a slice one a second, as a logger writes them.
    p.runs.clear();
    std::int64_t before = p.last;
    const auto second_of = [&](std::int64_t t) {
      return (t - grid_.start.usec) / sampling_usec;
    };
    if (slice.one_per_second()) {
      const std::int64_t t = slice.time(0), u = slice.time(m - 1);
      if (t < grid_.start.usec || u > grid_.end.usec || second_of(t) <= before)
        return stop(irregular_);
      p.runs.push_back({0, m, second_of(t)});
    } else {
      for (std::size_t i = 0; i < m; ++i) {
        const std::int64_t t = slice.time(i);
        if (t < grid_.start.usec || t > grid_.end.usec) return stop(irregular_);
        const std::int64_t at = second_of(t);
        if (at <= before) return stop(irregular_);
        if (!p.runs.empty() && at == before + 1)
          ++p.runs.back().records;
        else
          p.runs.push_back({i, 1, at});
        before = at;
      }
    }
    if (repair_) note_pieces(p, slice);
    const run& first_run = p.runs.front();
    const run& last_run = p.runs.back();
    if (p.first < 0) {
      // The first part begins at the file's first record: its grid's.
      if (part == 0 && first_run.second != 0) return stop(irregular_);
      p.first = first_run.second;
      if ((part > 0 || writer_ == nullptr) && !open_part(p)) return stop(failed_);
    }
    for (int k = 1; k <= target_.channels.size; ++k) {
      const std::uint32_t* v = slice.stored(k);
      std::int64_t& missing = p.missing[static_cast<std::size_t>(k - 1)];
      std::int64_t next = p.last < 0 ? p.first : p.last + 1;
      for (const run& r : p.runs) {
        if (r.second > next) {
          if (!fill(part, p, k, r.second - next)) return stop(failed_);
          missing += r.second - next;
        }
        const std::uint32_t* values = v + r.from;
        const auto n = static_cast<std::int64_t>(r.records);
        if (!write(part, p, k, n, values)) return stop(failed_);
        missing += std::count(values, values + n, fill_stored);
        next = r.second + n;
      }
    }
    p.last = last_run.second + static_cast<std::int64_t>(last_run.records) - 1;
    p.records += m;
    p.bad_values += slice.bad_values();
    return true;
  }

  bool irregular() const { return irregular_; }
  // Closes the parts' files, unjoined.
  void drop() {
    for (auto& p : parts_) p.reset();
  }
  bool failed() const { return failed_; }

  // Whether the parts' records went to ever later seconds over the whole
  // grid.
  bool joined() {
    std::int64_t last = -1;
    for (const auto& p : parts_) {
      if (!p || p->first < 0) continue;
      if (p->first <= last || (last < 0 && p->first != 0)) {
        irregular_ = true;
        return false;
      }
      last = p->last;
    }
    if (last != grid_.samples - 1 || (repair_ && has_strays())) {
      irregular_ = true;
      return false;
    }
    return true;
  }

  // Joins the parts in the channels; false when they are not joined() or
  // a write failed. Aside, the seconds between parts are filled in the
  // files aside, which are closed, and the data set is left to be
  // booked (set_writer::book_streamed) once they are in place.
  bool finish(stream_outcome& out) {
    if (!joined()) return false;
    // The first part's samples went through the writer: the others' are
    // counted there behind the seconds between parts.
    part_writer& head = *parts_[0];
    set_missing missing = head.missing;
    out.records = head.records;
    out.bad_values = head.bad_values;
    for (std::size_t q = 1; q < parts_.size(); ++q)
      if (parts_[q] && parts_[q]->first >= 0) {
        out.records += parts_[q]->records;
        out.bad_values += parts_[q]->bad_values;
      }
    for (int k = 1; k <= target_.channels.size; ++k) {
      const auto c = static_cast<std::size_t>(k - 1);
      std::int64_t next = head.last + 1;
      for (std::size_t q = 1; q < parts_.size(); ++q) {
        if (!parts_[q] || parts_[q]->first < 0) continue;
        part_writer& p = *parts_[q];
        const bool joined =
            writer_ != nullptr
                ? writer_->append_fill(k, p.first - next) && p.files[c].close() &&
                      writer_->append_written(k, p.last - p.first + 1)
                : p.files[c].seek(next * sample_bytes) &&
                      fill(static_cast<unsigned>(q), p, k, p.first - next) && p.files[c].close();
        if (!joined) {
          failed_ = true;
          return false;
        }
        missing[c] += p.first - next + p.missing[c];
        next = p.last + 1;
      }
      if (writer_ == nullptr && !head.files[c].close()) {
        failed_ = true;
        return false;
      }
    }
    out.missing = missing;
    if (writer_ != nullptr) writer_->book_streamed(grid_, missing);
    return true;
  }

 private:
  bool stop(std::atomic<bool>& why) {
    why = true;
    stop_ = true;
    return false;
  }

  static void note_pieces(part_writer& p, const file_samples& slice) {
    // A slice one a second is one piece, joined to the last when near.
    if (slice.one_per_second()) {
      const std::int64_t t = slice.time(0);
      if (p.pieces.empty()) {
        p.first_time = t;
        p.pieces.push_back(0);
      } else if (t - p.last_time > stray_gap_usec) {
        p.pieces.push_back(0);
      }
      p.pieces.back() += slice.size();
      p.last_time = slice.time(slice.size() - 1);
      return;
    }
    for (std::size_t i = 0; i < slice.size(); ++i) {
      const std::int64_t t = slice.time(i);
      if (p.pieces.empty()) {
        p.first_time = t;
        p.pieces.push_back(0);
      } else if (t - p.last_time > stray_gap_usec) {
        p.pieces.push_back(0);
      }
      ++p.pieces.back();
      p.last_time = t;
    }
  }

  // Whether the parts' pieces, joined where a part's first record lies
  // within an hour of the last part's last, hold strays as the repair
  // finds them.
  bool has_strays() const {
    std::vector<std::size_t> all;
    std::int64_t last = 0;
    for (const auto& p : parts_) {
      if (!p || p->pieces.empty()) continue;
      for (std::size_t j = 0; j < p->pieces.size(); ++j)
        if (j == 0 && !all.empty() && p->first_time - last <= stray_gap_usec)
          all.back() += p->pieces[0];
        else
          all.push_back(p->pieces[j]);
      last = p->last_time;
    }
    const auto small = [](std::size_t n) { return n <= stray_records_at_most; };
    return std::any_of(all.begin(), all.end(), small) &&
           !std::all_of(all.begin(), all.end(), small);
  }

  bool open_part(part_writer& p) {
    for (int k = 1; k <= target_.channels.size; ++k) {
      const auto c = static_cast<std::size_t>(k - 1);
      data_file& f = p.files[c];
      if (!f.open(aside_ != nullptr ? (*aside_)[c] : channel_path(target_, k),
                  std::ios_base::in | std::ios_base::out) ||
          !f.seek(p.first * sample_bytes))
        return false;
    }
    return true;
  }

  bool write(unsigned part, part_writer& p, int k, std::int64_t n,
             const std::uint32_t* v) {
    if (part == 0 && writer_ != nullptr) return writer_->append_stored(k, n, v);
    return qvt::put_stored(p.files[static_cast<std::size_t>(k - 1)],
                           static_cast<int>(n), v);
  }

  bool fill(unsigned part, part_writer& p, int k, std::int64_t n) {
    if (part == 0 && writer_ != nullptr) return writer_->append_fill(k, n);
    static const std::vector<std::uint32_t> block(1 << 14, fill_stored);
    for (std::int64_t left = n; left > 0;) {
      const std::int64_t m =
          std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size()));
      if (!write(part, p, k, m, block.data())) return false;
      left -= m;
    }
    return true;
  }

  set_writer* const writer_;                 // null: all parts aside
  const std::vector<std::string>* const aside_;
  const set_target& target_;
  const file_grid grid_;
  const bool repair_;
  std::array<std::unique_ptr<part_writer>, scanner::max_parts> parts_;
  std::atomic<bool> stop_{false}, irregular_{false}, failed_{false};
};


// The file streamed into channel files aside (named after the channel
// files, this process and ".partial"), which replace the data set's own
// once every part has written and joined: until then the data set that
// is there is as it was, and when the file does not stream (or a file
// aside cannot be written) it stays so and the file is converted whole.
// A run ended by a signal removes the files aside.
stream_outcome stream_aside(const std::string& path, const logger_format& format,
                            const set_target& target, const file_samples& head,
                            const file_grid& grid, read_request request) {
  stream_outcome out;
  const channel_list& channels = target.channels;
  // A folder or a device at a channel file's path is refused by the data
  // set written whole, with its message; never removed here.
  for (int k = 1; k <= channels.size; ++k)
    if (!target.listing->regular_or_absent(channel_path(target, k)))
      return out;
  std::vector<std::string> aside;
  std::vector<int> slots;
  const auto clear_aside = [&] {
    for (const std::string& f : aside) std::remove(f.c_str());
    for (const int slot : slots) forget_on_interrupt(slot);
  };
  for (int k = 1; k <= channels.size; ++k) {
    aside.push_back(channel_path(target, k) + "." + std::to_string(process_id()) +
                    ".partial");
    slots.push_back(remove_on_interrupt(aside.back()));
    bool reused = false;
    std::FILE* f = qvt_out::open_fresh(aside.back(), reused);
    const bool made = f != nullptr && (!reused || qvt_out::cut_at(f, 0));
    if ((f != nullptr && std::fclose(f) != 0) || !made) {
      clear_aside();
      return out;
    }
  }
  set_stream stream(nullptr, target, grid, request.repair, &aside);
  file_samples rest(channels.size);
  request.stream = &stream;
  out.read = format.read(path, channels, rest, request);
  const bool streamed = out.read == read_status::ok && !stream.failed() &&
                        !stream.irregular() && stream.finish(out);
  if (!streamed) {
    stream.drop();
    clear_aside();
    // Unreadable, as it would be read whole; anything else is converted
    // whole, which gives its own messages.
    out.streamed = out.read != read_status::ok && !stream.irregular();
    return out;
  }
  // The data set's header is emptied first, as a data set written whole
  // begins, so that it is never whole with some channel files new and
  // some old; the files aside then take the channel files' names.
  set_writer w;
  if (w.create(target, head, grid) != set_status::done) {
    clear_aside();
    return out;
  }
  for (int k = 1; k <= channels.size; ++k) {
    // The old file goes first: on ext4 a rename over a file sends the new
    // one to the device at once (a guard for programs that replace files
    // that way), which would cost the conversion its whole write-back.
    const std::string name = channel_path(target, k);
    std::error_code ec;
    std::filesystem::remove(name, ec);
    if (!ec)
      std::filesystem::rename(aside[static_cast<std::size_t>(k - 1)], name, ec);
    if (ec) {
      w.abandon();
      clear_aside();
      return out;
    }
  }
  for (const int slot : slots) forget_on_interrupt(slot);
  out.streamed = true;
  out.grid = grid;
  out.counts = rest.counts;
  tell_checks(grid, out.progress);
  out.progress.output(target.base);
  bool counted = w.open_files() == set_status::done;
  for (int k = 1; counted && k <= channels.size; ++k)
    counted = w.append_written(k, grid.samples);
  if (!counted) {
    w.abandon();
    out.status = set_status::write_failed;
    return out;
  }
  w.book_streamed(grid, out.missing);
  out.status = w.close();
  return out;
}

}  // namespace

stream_outcome stream_file_set(const std::string& path,
                               const logger_format& format,
                               const set_target& target, bool repair,
                               unsigned parts, unsigned most_parts,
                               thread_budget* threads) {
  stream_outcome out;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
  if (!positional_reads() || !file_stamp(path, size, mtime) ||
      size < 2 * end_bytes || target.channels.size < 1)
    return out;
  // The file's first and last records decide its grid.
  const channel_list& channels = target.channels;
  file_samples head(channels.size), tail(channels.size);
  read_request ends;
  ends.repair = repair;
  ends.end = end_bytes;
  if (format.read(path, channels, head, ends) != read_status::ok || head.empty())
    return out;
  ends.begin = size - end_bytes;
  ends.end = UINT64_MAX;
  if (format.read(path, channels, tail, ends) != read_status::ok || tail.empty())
    return out;
  const file_grid grid = grid_between(head.time(0), tail.time(tail.size() - 1));
  if (grid.status != set_status::done) return out;
  // A new data set is begun before the whole file is known: one that is
  // not streamed after all is removed again, and the file converted
  // whole, as if nothing had been tried. A data set that is there already
  // must stay as it is until then, so the file streams into channel files
  // aside, which take the old ones' place only once it has streamed.
  if (target.listing == nullptr) return out;
  read_request request;
  request.repair = repair;
  request.parts = parts;
  request.most_parts = most_parts;
  request.threads = threads;
  if (!set_is_new(target))
    return stream_aside(path, format, target, head, grid, request);

  set_writer w;
  if (w.create(target, head, grid) != set_status::done ||
      w.open_files() != set_status::done)
    return out;
  set_stream stream(&w, target, grid, request.repair);
  file_samples rest(channels.size);
  request.stream = &stream;
  out.read = format.read(path, channels, rest, request);
  if (out.read == read_status::ok && !stream.failed() && !stream.irregular())
    stream.finish(out);
  // A file that cannot be read to its end makes no data set, as one read
  // whole: what was begun goes.
  if (stream.irregular() || out.read != read_status::ok) {
    stream.drop();
    w.abandon();
    remove_set(target);
    out.streamed = !stream.irregular();
    return out;
  }
  out.streamed = true;
  out.grid = grid;
  out.counts = rest.counts;
  tell_checks(grid, out.progress);
  out.progress.output(target.base);
  out.status = stream.failed() ? set_status::write_failed : w.close();
  if (stream.failed()) w.abandon();
  return out;
}
