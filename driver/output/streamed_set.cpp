#include "driver/output/streamed_set.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <memory>

#include "driver/output/aside_files.h"
#include "driver/output/grid_placement.h"
#include "driver/platform/platform.h"
#include "driver/engine/record_plan.h"
#include "driver/engine/repair.h"
#include "driver/engine/sample_stream.h"
#include "driver/engine/scan_file.h"
#include "qvt/data_file.h"
#include "qvt/encoding.h"
#include "qvt/file_kind.h"
#include "qvt/output_file.h"
#include "qvt/qvt.h"

namespace {

// Bytes at each end of a file in which its first and last records are
// looked for: many records' worth.
constexpr std::uint64_t end_bytes = std::uint64_t{1} << 16;

// What a part would write, compared with the channel files there (a
// data_file a channel, read at its own position, their bytes the values'
// little-endian form): a put that differs fails, as a write that fails.
class compare_sink final : public channel_sink {
 public:
  explicit compare_sink(std::array<data_file, max_channels>& files) : files_(files) {}
  bool put(int k, std::int64_t n, const std::uint32_t* values) override {
    data_file& f = files_[static_cast<std::size_t>(k - 1)];
    const auto* bytes = reinterpret_cast<const unsigned char*>(values);
    const auto all = static_cast<std::size_t>(n) * sample_bytes;
    for (std::size_t at = 0; at < all;) {
      const std::size_t m = std::min(all - at, sizeof scratch_);
      if (f.read(scratch_, m) != m || std::memcmp(scratch_, bytes + at, m) != 0) return false;
      at += m;
    }
    return true;
  }
  bool seek(int k, std::int64_t second) override {
    return files_[static_cast<std::size_t>(k - 1)].seek(second * sample_bytes);
  }

 private:
  std::array<data_file, max_channels>& files_;
  unsigned char scratch_[std::size_t{1} << 14];
};

// One part's writing: its records placed on the grid (the grid seconds
// it reached among them), and after the first part, a data file a
// channel of its own, at the part's first second.
struct part_writer {
  explicit part_writer(const file_grid& grid, bool compared)
      : place(grid), sink(compared ? static_cast<channel_sink&>(compare) : written) {}
  grid_placement place;
  std::array<data_file, max_channels> files;
  file_sink written{files};
  compare_sink compare{files};
  channel_sink& sink;  // written, or compared only
  set_missing missing{};
  std::size_t records = 0, bad_values = 0;
  // Every record's time, read or written: what a second pass is planned
  // from when the records are not in order.
  record_times times;
  std::size_t seen = 0;  // records of the part so far
  // Records the placement deferred (a second taken before, a step
  // back): their place in the part, their grid second and their values,
  // kept for the fix-up.
  std::vector<grid_placement::deferred> later;
  std::vector<std::uint32_t> later_values;
  // Repairing: the part's records in pieces whose neighbours lie within
  // an hour of each other (driver/engine/repair.h), and its last time.
  std::vector<std::size_t> pieces;
  std::int64_t first_time = 0, last_time = 0;
};

// Writes each part's records to their grid seconds: the first part's
// through the data set's writer, the others' through files of their own
// on the channel files. With no writer, every part writes into the files
// `aside` (one a channel, there and empty), which take the channel
// files' place only once the whole file has streamed: a data set that is
// there stays untouched until then. Or, `compared`, every part only
// compares with the data set's own channel files what it would write:
// the first difference fails the stream, as a failed write would.
class set_stream final : public sample_stream {
 public:
  // `repair`: a file that repairing would drop strays from does not
  // stream either (the records of one that streams are on ever later
  // seconds: none repeats one).
  set_stream(set_writer* w, const set_target& t, const file_grid& g,
             bool repair, const std::vector<std::string>* aside = nullptr,
             bool compared = false)
      : writer_(w), aside_(aside), target_(t), grid_(g), repair_(repair), compared_(compared) {}

  void begin(unsigned parts) override { parts_read_ = parts; }

  // Once a record is out of order, nothing more is written: the parts
  // read on for the times alone, and a second pass places the records.
  bool take(unsigned part, const file_samples& slice) override {
    if (stop_.load(std::memory_order_relaxed)) return false;
    if (part >= parts_.size()) return stop(unusable_);
    if (!parts_[part]) parts_[part] = std::make_unique<part_writer>(grid_, compared_);
    part_writer& p = *parts_[part];
    const std::size_t m = slice.size();
    p.times.add(slice);
    if (irregular_.load(std::memory_order_relaxed)) return true;
    // A record the placement defers is kept for the fix-up; one off the
    // grid is left out, as the grid leaves it.
    grid_placement& place = p.place;
    if (!place.place(slice, [&](std::size_t i, std::int64_t at) { return defer(p, slice, i, at); }))
      return mark_irregular();
    p.seen += m;
    if (repair_) note_pieces(p, slice);
    if (place.runs().empty()) {
      p.records += m;
      p.bad_values += slice.bad_values();
      return true;
    }
    if (place.last() < 0) {
      // The first part begins at the file's first record: its grid's.
      if (part == 0 && place.first() != 0) return mark_irregular();
      if ((part > 0 || writer_ == nullptr) && !open_part(p)) return stop(failed_);
    }
    // Each part begins at a channel of its own: parts writing one channel
    // file at the same moment would wait on each other's hold of it.
    channel_sink& sink = part == 0 && writer_ != nullptr ? static_cast<channel_sink&>(*writer_)
                                                         : p.sink;
    const int channels = target_.channels.size;
    for (int i = 0; i < channels; ++i) {
      const int k = 1 + static_cast<int>((static_cast<unsigned>(i) + part) %
                                         static_cast<unsigned>(channels));
      if (!place.write_channel(slice, k, sink, &p.missing[static_cast<std::size_t>(k - 1)]))
        return stop(failed_);
    }
    place.written();
    p.records += m;
    p.bad_values += slice.bad_values();
    return true;
  }

  // A part's own files are written out on its thread, beside the other
  // parts; and closed, with nothing but the fill between parts left for
  // the data set's writer.
  void end(unsigned part) override {
    if (part == 0 || part >= parts_.size() || !parts_[part]) return;
    for (data_file& f : parts_[part]->files)
      if (f.is_open() && !(writer_ != nullptr ? f.close() : f.flush())) failed_ = true;
  }

  bool irregular() const { return irregular_; }
  void fail_writes() { failed_ = true; }
  // A part beyond those the stream can hold: the file is converted whole.
  bool unusable() const { return unusable_; }
  // The parts the file was read in, and each one's records' times.
  unsigned parts_read() const { return parts_read_; }
  std::vector<const record_times*> times() const {
    std::vector<const record_times*> t;
    static const record_times none;
    for (unsigned q = 0; q < parts_read_; ++q)
      t.push_back(parts_[q] ? &parts_[q]->times : &none);
    return t;
  }
  // Closes the parts' files, unjoined; the times stay for a second pass.
  void drop() {
    for (auto& p : parts_)
      if (p)
        for (data_file& f : p->files) f.close();
  }
  bool failed() const { return failed_; }

  // Whether the parts' records went to ever later seconds over the whole
  // grid.
  bool joined() {
    std::int64_t last = -1;
    for (const auto& p : parts_) {
      if (!p || p->place.first() < 0) continue;
      const std::int64_t first = p->place.first();
      if (first <= last || (last < 0 && first != 0)) {
        irregular_ = true;
        return false;
      }
      last = p->place.last();
    }
    if (last != grid_.samples - 1) {
      irregular_ = true;
      return false;
    }
    return true;
  }

  // Whether the parts, joined, are the data set only once the rules that
  // need the whole file have been applied: records kept for the fix-up,
  // records off the grid (the count check), strays to drop.
  bool needs_plan() const {
    for (const auto& p : parts_)
      if (p && (!p->later.empty() || p->place.off_grid())) return true;
    return repair_ && has_strays();
  }

  // Writes, into the channel files at `paths`, every grid second whose
  // record the plan keeps but the first pass did not write (one it kept
  // for later), and the fill where it wrote a record the plan drops (a
  // stray); each channel's invalid samples in `missing` follow. The plan's
  // grid is the first pass's. False when a file cannot be written.
  bool fix_up(const record_plan& plan, const std::vector<std::string>& paths,
              set_missing& missing) {
    const int channels = target_.channels.size;
    std::array<data_file, max_channels> files;
    for (int k = 0; k < channels; ++k)
      if (!files[static_cast<std::size_t>(k)].open(paths[static_cast<std::size_t>(k)],
                                                   std::ios_base::in | std::ios_base::out))
        return false;
    bool ok = true;
    const auto put = [&](std::int64_t s, const std::uint32_t* now) {
      for (int k = 0; k < channels && ok; ++k) {
        data_file& f = files[static_cast<std::size_t>(k)];
        unsigned char was[4];
        ok = f.seek(s * sample_bytes) && f.read(was, 4) == 4;
        const std::uint32_t old = static_cast<std::uint32_t>(was[0]) | was[1] << 8 |
                                  was[2] << 16 | static_cast<std::uint32_t>(was[3]) << 24;
        const std::uint32_t v = now == nullptr ? fill_stored : now[k];
        missing[static_cast<std::size_t>(k)] +=
            (v == fill_stored ? 1 : 0) - (old == fill_stored ? 1 : 0);
        ok = ok && f.seek(s * sample_bytes) && qvt::put_stored(f, 1, &v);
      }
    };
    std::size_t base = 0;
    for (unsigned q = 0; q < parts_read_ && ok; ++q) {
      if (!parts_[q]) continue;
      const part_writer& p = *parts_[q];
      // What the first pass wrote, as its placement decided: a record in
      // the grid went out in its runs unless the placement deferred it. A
      // run of the times with none deferred, kept whole, needs nothing.
      const std::vector<grid_placement::deferred>& later = p.later;
      std::size_t d = 0;  // the next record deferred
      const std::int64_t start = grid_.start.usec, end = grid_.end.usec;
      for (const record_times::run& r : p.times.runs()) {
        if (!ok) break;
        if (r.last() < start || r.first > end) continue;
        const std::size_t lo =
            r.first >= start ? 0
                             : static_cast<std::size_t>((start - r.first + sampling_usec - 1) /
                                                        sampling_usec);
        const std::size_t hi = r.last() <= end ? r.records - 1
                                               : static_cast<std::size_t>((end - r.first) / sampling_usec);
        const std::int64_t a = plan.slot(r.first + static_cast<std::int64_t>(lo) * sampling_usec);
        const std::size_t g = base + r.from;
        // The run's records between those deferred went out in order: a
        // stretch of them kept whole needs nothing, and in one that is
        // not, a second that the plan gives no record is the fill.
        for (std::size_t j = lo; j <= hi && ok;) {
          const std::size_t to =
              d < later.size() && later[d].record <= r.from + hi ? later[d].record - r.from
                                                                 : hi + 1;
          if (!plan.keeps_all(g + j, g + to))
            for (std::size_t i = j; i < to && ok; ++i) {
              const std::int64_t s = a + static_cast<std::int64_t>(i - lo);
              if (!plan.keeps(g + i) && !plan.reached(s)) put(s, nullptr);
            }
          if (to > hi) break;
          // A record deferred: its second's, when the plan keeps it.
          if (plan.keeps(g + to))
            put(a + static_cast<std::int64_t>(to - lo),
                p.later_values.data() + d * static_cast<std::size_t>(channels));
          ++d;
          j = to + 1;
        }
      }
      base += p.times.size();
    }
    for (int k = 0; k < channels; ++k) ok = files[static_cast<std::size_t>(k)].close() && ok;
    return ok;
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
      if (parts_[q] && parts_[q]->place.first() >= 0) {
        out.records += parts_[q]->records;
        out.bad_values += parts_[q]->bad_values;
      }
    for (int k = 1; k <= target_.channels.size; ++k) {
      const auto c = static_cast<std::size_t>(k - 1);
      std::int64_t next = head.place.last() + 1;
      for (std::size_t q = 1; q < parts_.size(); ++q) {
        if (!parts_[q] || parts_[q]->place.first() < 0) continue;
        part_writer& p = *parts_[q];
        const std::int64_t first = p.place.first(), last = p.place.last();
        // The seconds between parts, in the data set's writer or the
        // part's own files aside.
        const bool joined =
            writer_ != nullptr
                ? writer_->fill(k, first - next) && p.files[c].close() &&
                      writer_->append_written(k, last - first + 1)
                : p.sink.seek(k, next) && p.sink.fill(k, first - next) && p.files[c].close();
        if (!joined) {
          failed_ = true;
          return false;
        }
        missing[c] += first - next + p.missing[c];
        next = last + 1;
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
  bool mark_irregular() {
    irregular_ = true;
    return true;
  }

  // Keeps record i of the slice (the part's record p.seen + i) for the
  // fix-up; false once the records kept would hold too much.
  bool defer(part_writer& p, const file_samples& slice, std::size_t i, std::int64_t at) {
    if (deferred_.fetch_add(1, std::memory_order_relaxed) >= deferred_most) return false;
    p.later.push_back({p.seen + i, at});
    for (int k = 1; k <= target_.channels.size; ++k)
      p.later_values.push_back(slice.stored(k)[i]);
    return true;
  }
  // Records kept for the fix-up at most, over all parts: a file far out
  // of order is placed by a second pass instead.
  static constexpr std::size_t deferred_most = std::size_t{1} << 16;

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
      std::int64_t bytes = 0;
      const bool opened =
          compared_ ? f.open_own(channel_path(target_, k), bytes) &&
                          bytes == static_cast<std::int64_t>(grid_.samples) * sample_bytes
                    : f.open(aside_ != nullptr ? (*aside_)[c] : channel_path(target_, k),
                             std::ios_base::in | std::ios_base::out);
      if (!opened || !f.seek(p.place.first() * sample_bytes)) return false;
    }
    return true;
  }

  set_writer* const writer_;                 // null: all parts aside
  const std::vector<std::string>* const aside_;
  const set_target& target_;
  const file_grid grid_;
  const bool repair_;
  const bool compared_;
  std::array<std::unique_ptr<part_writer>, scanner::max_parts> parts_;
  unsigned parts_read_ = 0;
  std::atomic<std::size_t> deferred_{0};
  std::atomic<bool> stop_{false}, irregular_{false}, failed_{false}, unusable_{false};
};


// The second pass: the records a plan keeps (driver/engine/record_plan.h), each
// part's written where the plan puts them, into the files aside, by the
// placement following the plan (grid_placement::follow): a part's records
// go out in runs of successive grid seconds, the seconds no record
// reaches between them filled; the seconds left (between parts, before a
// part's first record) are filled at the end. Each grid second is
// written once: by the record it keeps, or by the one run or the end that
// fills it.
class place_stream final : public sample_stream {
 public:
  place_stream(const record_plan& plan, const set_target& target,
               const std::vector<std::string>& aside,
               std::vector<const record_times*> first_pass)
      : plan_(plan),
        target_(target),
        aside_(aside),
        first_pass_(std::move(first_pass)),
        covered_((static_cast<std::size_t>(plan.grid.samples) + 63) / 64) {
    std::size_t b = 0;
    for (const record_times* t : first_pass_) {
      base_.push_back(b);
      b += t->size();
    }
  }

  void begin(unsigned parts) override {
    if (parts != first_pass_.size()) failed_ = true;
  }

  bool take(unsigned part, const file_samples& slice) override {
    if (failed_.load(std::memory_order_relaxed)) return false;
    if (part >= first_pass_.size()) return fail();
    if (!parts_[part]) {
      parts_[part] = std::make_unique<part_state>(plan_, base_[part]);
      if (!open(parts_[part]->files)) return fail();
    }
    part_state& p = *parts_[part];
    grid_placement& place = p.place;
    const bool begun = place.last() >= 0;
    // Following the plan, no record is deferred.
    place.place(slice, [](std::size_t, std::int64_t) { return false; });
    p.seen += slice.size();
    if (place.runs().empty()) return true;
    for (int k = 1; k <= target_.channels.size; ++k)
      if ((!begun && !p.sink.seek(k, place.first())) ||
          !place.write_channel(slice, k, p.sink, &p.missing[static_cast<std::size_t>(k - 1)]))
        return fail();
    place.each_written([this](std::int64_t from, std::int64_t to) { cover(from, to); });
    place.written();
    return true;
  }

  // Writes what is left: each second no run wrote. False when a write
  // fails or the file did not give the first pass's records.
  bool finish() {
    if (failed_) return false;
    for (std::size_t q = 0; q < first_pass_.size(); ++q) {
      const std::size_t seen = parts_[q] ? parts_[q]->seen : 0;
      if (seen != first_pass_[q]->size()) return false;
      if (parts_[q] && !close(parts_[q]->files)) return false;
    }
    std::array<data_file, max_channels> files;
    file_sink rest(files);
    if (!open(files)) return false;
    const std::int64_t n = plan_.grid.samples;
    for (std::int64_t s = 0; s < n;) {
      if (is_covered(s) || plan_.reached(s)) {
        ++s;
        continue;
      }
      std::int64_t e = s;
      while (e < n && !is_covered(e) && !plan_.reached(e)) ++e;
      for (int k = 1; k <= target_.channels.size; ++k)
        if (!rest.seek(k, s) || !rest.fill(k, e - s)) return false;
      filled_ += e - s;
      s = e;
    }
    return close(files);
  }

  // Each channel's invalid samples: every second filled, by a run or at
  // the end, and the kept values that were none.
  set_missing missing() const {
    set_missing m{};
    for (int k = 0; k < target_.channels.size; ++k) {
      const auto c = static_cast<std::size_t>(k);
      m[c] = filled_;
      for (const auto& p : parts_)
        if (p) m[c] += p->missing[c];
    }
    return m;
  }

 private:
  struct alignas(thread_apart) part_state {
    part_state(const record_plan& plan, std::size_t first) : place(plan.grid) {
      place.follow(plan, first);
    }
    grid_placement place;
    std::array<data_file, max_channels> files;
    file_sink sink{files};
    set_missing missing{};
    std::size_t seen = 0;  // records of the part so far
  };

  bool fail() {
    failed_ = true;
    return false;
  }

  bool open(std::array<data_file, max_channels>& files) {
    for (int k = 0; k < target_.channels.size; ++k) {
      const auto c = static_cast<std::size_t>(k);
      if (!files[c].open(aside_[c], std::ios_base::in | std::ios_base::out)) return false;
    }
    return true;
  }
  bool close(std::array<data_file, max_channels>& files) {
    bool ok = true;
    for (int k = 0; k < target_.channels.size; ++k)
      ok = files[static_cast<std::size_t>(k)].close() && ok;
    return ok;
  }

  // The seconds [from, to) written by a run; runs of parts side by side
  // may share a word at their ends.
  void cover(std::int64_t from, std::int64_t to) {
    for (auto s = static_cast<std::size_t>(from); s < static_cast<std::size_t>(to);) {
      const std::size_t word = s / 64, bit = s % 64;
      const std::size_t n = std::min<std::size_t>(64 - bit, static_cast<std::size_t>(to) - s);
      const std::uint64_t mask =
          (n == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << n) - 1)) << bit;
      covered_[word].fetch_or(mask, std::memory_order_relaxed);
      s += n;
    }
  }
  bool is_covered(std::int64_t s) const {
    const auto u = static_cast<std::size_t>(s);
    return (covered_[u / 64].load(std::memory_order_relaxed) >> (u % 64) & 1) != 0;
  }

  const record_plan& plan_;
  const set_target& target_;
  const std::vector<std::string>& aside_;
  const std::vector<const record_times*> first_pass_;
  std::vector<std::size_t> base_;
  std::array<std::unique_ptr<part_state>, scanner::max_parts> parts_;
  std::vector<std::atomic<std::uint64_t>> covered_;
  std::int64_t filled_ = 0;  // seconds filled at the end
  std::atomic<bool> failed_{false};
};

// A file streamed into the data set of `target`, on grid `grid` from the
// site `site`: its checks and its data set told as converting it whole
// tells them.
void tell_streamed(const set_target& target, const site_position& site,
                   const file_grid& grid, stream_outcome& out) {
  out.streamed = true;
  out.grid = grid;
  out.site = site;
  tell_checks(grid, out.progress);
  out.progress.output(target.base);
}

// The data set made of channel files aside, which take the channel
// files' places (put_in_place, driver/output/set_writer.h), and what that
// tells.
void take_places(const set_target& target, const file_samples& site,
                 const file_grid& grid, aside_files& aside, stream_outcome& out) {
  tell_streamed(target, site.site, grid, out);
  out.status = put_in_place(target, site.site, grid, aside);
}

// The second pass of a file whose records did not stream in order: the
// plan from the first pass's times, then the kept records placed in the
// files aside, which then take the channel files' places. The outcome
// is what converting the file whole gives; false when the file is to be
// converted whole after all (a file aside that cannot be written).
bool place_records(const std::string& path, const logger_format& format,
                   const set_target& target, const file_samples& head,
                   const set_stream& first, read_request request,
                   aside_files& aside, stream_outcome& out) {
  const std::vector<const record_times*> times = first.times();
  const record_plan plan = plan_records(times, request.repair);
  out.streamed = true;
  out.records = plan.records;
  out.bad_values = plan.bad_values;
  out.counts.repeated_seconds = plan.repeated_seconds;
  out.counts.stray_records = plan.stray_records;
  out.counts.skipped_records = plan.skipped_records;
  out.grid = plan.grid;
  if (plan.grid.status != set_status::done) {
    // No data set, as the whole file's checks find.
    tell_checks(plan.grid, out.progress);
    out.status = plan.grid.status;
    aside.clear();
    return true;
  }
  const channel_list& channels = target.channels;
  // The site is the first kept record's: repairing, the one the first
  // pass found first may have strayed; its part tells it again.
  file_samples site(channels.size);
  site.site = head.site;
  if (request.repair && plan.first_kept != 0) {
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
    std::size_t q = 0, before = 0;
    while (before + times[q]->size() <= plan.first_kept) before += times[q++]->size();
    read_request again;
    again.repair = true;
    again.parts = 1;
    again.site_record = plan.first_kept - before;
    if (file_stamp(path, size, mtime)) {
      again.begin = scanner::part_bound(size, times.size(), q);
      if (q + 1 < times.size()) again.end = scanner::part_bound(size, times.size(), q + 1);
      file_samples s(channels.size);
      if (format.read(path, channels, s, again) == read_status::ok) site.site = s.site;
    }
  }
  if ((aside.paths.empty() ? !aside.make(target) : !aside.empty())) return false;
  place_stream placing(plan, target, aside.paths, times);
  request.stream = &placing;
  request.parts = first.parts_read();
  // The parts are cut where the first pass cut them, whatever threads are
  // free now: a record's number is its part's and its place in it.
  request.threads = nullptr;
  file_samples rest(channels.size);
  out.read = format.read(path, channels, rest, request);
  if (out.read != read_status::ok || !placing.finish()) {
    aside.clear();
    if (out.read == read_status::ok) out.read = read_status::read_failed;
    return true;
  }
  out.missing = placing.missing();
  take_places(target, site, plan.grid, aside, out);
  return true;
}

// The parts joined, but some records waited for the rules that need the
// whole file: planned from the times, and when the plan's grid is the
// first pass's, only what the first pass did not write as the plan says
// is written (set_stream::fix_up) into the channel files at `paths`.
// False when the plan's grid is another (or the file makes no data set):
// a second pass decides. A write that fails marks the stream failed.
bool fixed_up(set_stream& stream, const file_grid& grid, bool repair,
              const std::vector<std::string>& paths, stream_outcome& out) {
  const record_plan plan = plan_records(stream.times(), repair);
  if (plan.grid.status != set_status::done || plan.grid.start.usec != grid.start.usec ||
      plan.grid.samples != grid.samples)
    return false;
  if (!stream.fix_up(plan, paths, out.missing)) {
    stream.fail_writes();
    return false;
  }
  out.records = plan.records;
  out.bad_values = plan.bad_values;
  out.counts.repeated_seconds = plan.repeated_seconds;
  out.counts.stray_records = plan.stray_records;
  out.counts.skipped_records = plan.skipped_records;
  return true;
}

// A data set that is there: the file streams into channel files aside,
// which replace the data set's own once every part has written and
// joined (or a second pass has placed its records): until then the data
// set that is there is as it was, and when a file aside cannot be
// written it stays so and the file is converted whole.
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
  aside_files aside;
  if (!aside.make(target)) return out;
  set_stream stream(nullptr, target, grid, request.repair, &aside.paths);
  file_samples rest(channels.size);
  request.stream = &stream;
  out.read = format.read(path, channels, rest, request);
  if (out.read != read_status::ok) {
    stream.drop();
    out.streamed = true;  // unreadable, as it would be read whole
    return out;
  }
  if (stream.failed() || stream.unusable()) {
    stream.drop();
    return out;
  }
  bool streamed = !stream.irregular() && stream.finish(out);
  stream.drop();
  out.counts = rest.counts;
  if (streamed && stream.needs_plan()) {
    streamed = fixed_up(stream, grid, request.repair, aside.paths, out);
    if (stream.failed()) return stream_outcome{};
  }
  if (!streamed) {
    if (stream.failed()) return stream_outcome{};
    const bool placed = place_records(path, format, target, head, stream, request, aside, out);
    out.counts.lines_not_records = rest.counts.lines_not_records;
    out.counts.layout = rest.counts.layout;
    if (!placed) out = stream_outcome{};
    return out;
  }
  take_places(target, head, grid, aside, out);
  return out;
}

// A data set that is there, converted again: the file streams in parts
// that only compare what they would write with the data set's channel
// files. The outcome is a streamed one only when every sample and the
// header are as the data set has them: nothing is written, nor needs to
// be; anything else (a difference, records the rules must plan) is left
// to the file's conversion as ever.
stream_outcome stream_unchanged(const std::string& path, const logger_format& format,
                                const set_target& target, const file_samples& head,
                                const file_grid& grid, read_request request) {
  if (std::endian::native != std::endian::little || !kept_as_it_is(target, head.site, grid))
    return {};
  set_stream stream(nullptr, target, grid, request.repair, nullptr, true);
  file_samples rest(target.channels.size);
  request.stream = &stream;
  stream_outcome out;
  out.read = format.read(path, target.channels, rest, request);
  const bool same = out.read == read_status::ok && !stream.failed() && !stream.unusable() &&
                    !stream.irregular() && stream.finish(out) && !stream.needs_plan();
  stream.drop();
  if (!same) return {};
  out.counts = rest.counts;
  tell_streamed(target, head.site, grid, out);
  out.status = set_status::done;
  return out;
}

}  // namespace

stream_outcome stream_file_set(const std::string& path,
                               const logger_format& format,
                               const set_target& target, bool repair,
                               unsigned parts, unsigned most_parts,
                               thread_budget* threads, bool unchanged_only) {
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
  // A new data set is begun before the whole file is known: when its
  // records are not in order, a second pass writes them aside and the
  // files aside take the channel files' places. A data set that is there
  // already must stay as it is until its replacement is whole, so the
  // file streams into channel files aside from the start.
  if (target.listing == nullptr) return out;
  read_request request;
  request.repair = repair;
  request.parts = parts;
  request.most_parts = most_parts;
  request.threads = threads;
  if (!set_is_new(target)) {
    stream_outcome same = stream_unchanged(path, format, target, head, grid, request);
    if (same.streamed || unchanged_only) return same;
    return stream_aside(path, format, target, head, grid, request);
  }
  if (unchanged_only) return out;

  set_writer w;
  if (w.create(target, head, grid, set_writer::over::in_place) != set_status::done ||
      w.open_files() != set_status::done)
    return out;
  set_stream stream(&w, target, grid, request.repair);
  file_samples rest(channels.size);
  request.stream = &stream;
  out.read = format.read(path, channels, rest, request);
  const bool read = out.read == read_status::ok && !stream.unusable();
  bool joined = read && !stream.failed() && !stream.irregular() && stream.finish(out);
  if (joined && stream.needs_plan()) {
    std::vector<std::string> paths;
    for (int k = 1; k <= channels.size; ++k) paths.push_back(channel_path(target, k));
    if (!w.flush_files()) stream.fail_writes();
    joined = !stream.failed() && fixed_up(stream, grid, repair, paths, out);
  }
  if (joined) {
    out.streamed = true;
    out.grid = grid;
    out.site = head.site;
    out.counts.lines_not_records = rest.counts.lines_not_records;
    out.counts.layout = rest.counts.layout;
    tell_checks(grid, out.progress);
    out.progress.output(target.base);
    out.status = w.close();
    return out;
  }
  stream.drop();
  w.abandon();
  if (read && stream.failed()) {
    // A write failed: the data set stays begun, its header empty, as one
    // written whole leaves it.
    out = stream_outcome{};
    out.streamed = true;
    out.grid = grid;
    out.counts = rest.counts;
    tell_checks(grid, out.progress);
    out.progress.output(target.base);
    out.status = set_status::write_failed;
    return out;
  }
  if (read) {
    // Out of order: placed by a second pass, its header left empty
    // meanwhile as a data set begun. A file whose records make no data
    // set leaves none.
    aside_files aside;
    if (place_records(path, format, target, head, stream, request, aside, out)) {
      out.counts.lines_not_records = rest.counts.lines_not_records;
      out.counts.layout = rest.counts.layout;
      if (out.read != read_status::ok || out.grid.status != set_status::done)
        remove_set(target);
      return out;
    }
    // Converted whole, as if nothing had been tried.
    remove_set(target);
    return stream_outcome{};
  }
  // A file that cannot be read to its end makes no data set, as one read
  // whole: what was begun goes; one the stream could not take is
  // converted whole.
  remove_set(target);
  const read_status how = out.read;
  out = stream_outcome{};
  out.read = how;
  out.streamed = how != read_status::ok;
  return out;
}
