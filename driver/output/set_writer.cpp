#include "driver/output/set_writer.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "driver/output/aside_files.h"
#include "driver/output/set_metadata.h"
#include "qvt/data_file.h"
#include "qvt/file_kind.h"
#include "qvt/output_file.h"
#include "qvt/qvt.h"
#include "qvt/status.h"

// A data set written over one that is there. Until a sample differs
// from the old channel file's at its place, nothing is written: a run
// again over its own output (the same files, the same options) leaves
// every data set as it was, its files untouched. From the first
// difference on, the channel files are written aside, the samples
// compared so far copied from the old files first.
struct set_writer::aside_set {
  aside_files files;
  std::array<data_file, max_channels> data;
  set_target target;
  site_position site;
  bool comparing = false;
  std::array<data_file, max_channels> old;
  std::array<std::int64_t, max_channels> old_bytes{};
  std::array<std::int64_t, max_channels> compared{};
  std::vector<unsigned char> scratch;
};

namespace {

// A channel's grid in memory, written from its first second on.
class memory_sink final : public channel_sink {
 public:
  explicit memory_sink(std::uint32_t* at) : at_(at) {}
  bool put(int, std::int64_t n, const std::uint32_t* values) override {
    at_ = std::copy(values, values + n, at_);
    return true;
  }

 private:
  std::uint32_t* at_;
};

// The header's values of the target's data set of grid `grid`, its
// channels among them; false when a channel cannot be added. Channel k's
// response line names responses[k - 1], or its own file when empty.
bool header_values(qvt& q, const set_target& target, const site_position& site,
                   const file_grid& grid, const std::vector<std::string>& responses = {}) {
  q.date = grid.start;
  q.sampling = DT::time(sampling_usec);
  q.length = grid.samples;
  q.site = target.station;
  position_source from;
  const site_position p = header_position(site, target.metadata, from);
  q.latitude = p.latitude;
  q.longitude = p.longitude;
  q.height = p.height;
  q.comment = target.format->comment;
  for (int k = 1; k <= target.channels.size; ++k) {
    chan* c = q.add(k, 3, 0);
    if (c == nullptr) return false;
    c->name = target.channels.channel(k).name;
    c->unit = target.channels.channel(k).unit;
  }
  if (target.metadata != nullptr)
    fill_metadata(q, target.format->comment, *target.metadata, responses);
  return true;
}

// The header of the target's data set of grid `grid` as text, never
// written to a file of its own name: channel k naming files[k - 1], or
// its own file when `files` is empty, and its response responses[k - 1]
// alike. Empty when a channel cannot be added.
std::string header_text(const set_target& target, const site_position& site,
                        const file_grid& grid, const std::vector<std::string>& files,
                        const std::vector<std::string>& responses = {}) {
  iqvt blank;
  blank.init();
  qvt q;
  q.init(target.base, blank, false);
  std::string text;
  if (header_values(q, target, site, grid, responses)) {
    for (std::size_t c = 0; c < q.chans.size(); ++c) {
      q.chans[c]->length = grid.samples;
      if (!files.empty()) q.chans[c]->file = files[c];
    }
    std::ostringstream os;
    q.wrs(os, 0);
    text = os.str();
  }
  q.close(1);
  return text;
}

// The bytes of the file at `path` on the device; false when they cannot be.
bool sync_existing(const std::string& path) {
  std::FILE* f = qvt_out::open_existing(path);
  const bool synced = f != nullptr && qvt_out::sync_file(f);
  if (f != nullptr) std::fclose(f);
  return synced;
}

// The file at `path` holding `text` and nothing else (on the device, with
// `sync`), made anew: a link there is replaced, not written through.
bool write_whole(const std::string& path, const std::string& text, bool sync) {
  bool reused = false;
  std::FILE* f = qvt_out::open_fresh(path, reused, true);
  bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size() &&
            std::fflush(f) == 0 && (!reused || qvt_out::cut_at(f, static_cast<long long>(text.size()))) &&
            (!sync || qvt_out::sync_file(f));
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  return ok;
}

// This process's name beside `path` for a file that is to take its place.
std::string partial_path(const std::string& path) {
  return path + "." + std::to_string(process_id()) + ".partial";
}

// Writes `text` as the header at `path` in one rename: into a file of
// its own beside it first (on the device, with `sync`), which then takes
// the header's name. False, nothing changed, when it cannot.
bool replace_header(const std::string& path, const std::string& text, bool sync) {
  const std::string temp = partial_path(path);
  const int slot = remove_on_interrupt(temp);
  const bool ok = write_whole(temp, text, sync);
  std::error_code ec;
  if (ok) std::filesystem::rename(temp, path, ec);
  if (!ok || ec) std::remove(temp.c_str());
  forget_on_interrupt(slot);
  return ok && !ec;
}

// The file's bytes, nothing when it cannot be read.
std::optional<std::string> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string t((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return t;
}

// Whether the path names a regular file of this one name: no link to
// something else, no second name for it.
bool own_file(const std::string& path) { return single_regular_file(path); }

// Removes the file or link at `path`, never a folder someone put at that
// name.
void remove_plain(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_type t = std::filesystem::symlink_status(path, ec).type();
  if (!ec && (t == std::filesystem::file_type::regular || t == std::filesystem::file_type::symlink))
    std::remove(path.c_str());
}
// The same for a file left from before the run: nothing to do where the
// target's listing had none.
void remove_file(const set_target& target, const std::string& path) {
  if (target.listing == nullptr || !target.listing->absent(path)) remove_plain(path);
}

// The texts of the target's response files (response_text), channel k's
// at k - 1, empty for a channel without a response.
std::vector<std::string> response_texts(const set_target& target) {
  std::vector<std::string> texts(static_cast<std::size_t>(target.channels.size));
  for (int k = 1; k <= target.channels.size; ++k)
    if (const response_table* r =
            channel_response(target.metadata, target.channels.channel(k).name))
      texts[static_cast<std::size_t>(k - 1)] = response_text(*r);
  return texts;
}

// A data set's response files as it is put in place. Each that is not
// already there as it is to be is written aside (BASE.K.rsp.PID.partial),
// and the header that names the channel files aside names it for a
// moment too; link() then gives it its own name, and takes the response
// files of channels without a response now away. So no header ever names
// a response file that is not its data set's, old or new.
class responses_aside {
 public:
  explicit responses_aside(const set_target& target)
      : target_(target), texts_(response_texts(target)), aside_(texts_.size()) {}
  ~responses_aside() {
    if (!kept_) remove_aside();
  }
  responses_aside(const responses_aside&) = delete;
  responses_aside& operator=(const responses_aside&) = delete;

  // Writes what differs aside; false, nothing left aside, when a file
  // cannot be written.
  bool write() {
    for (int k = 1; k <= target_.channels.size; ++k) {
      const auto c = static_cast<std::size_t>(k - 1);
      if (texts_[c].empty()) continue;
      const std::string own = response_path(target_.base, k);
      const bool listed_absent = target_.listing != nullptr && target_.listing->absent(own);
      if (!listed_absent && own_file(own) && file_bytes(own) == texts_[c]) continue;
      aside_[c] = partial_path(own);
      slots_.push_back(remove_on_interrupt(aside_[c]));
      if (!write_whole(aside_[c], texts_[c], target_.sync)) {
        remove_aside();
        return false;
      }
    }
    return true;
  }
  bool any_aside() const {
    return std::any_of(aside_.begin(), aside_.end(),
                       [](const std::string& p) { return !p.empty(); });
  }
  // What the header naming the files aside names: a file aside, or the
  // response file's own name.
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (int k = 1; k <= target_.channels.size; ++k) {
      const std::string& a = aside_[static_cast<std::size_t>(k - 1)];
      n.push_back(a.empty() ? response_path(target_.base, k) : a);
    }
    return n;
  }
  // A header names the files aside now: a signal must not take them,
  // and they stay when this goes.
  void keep() {
    for (const int slot : slots_) forget_on_interrupt(slot);
    slots_.clear();
    kept_ = true;
  }
  // Each file aside at its own name (as a second link, the old file
  // removed first, as the channel files get theirs), and no response
  // file for a channel that has none; false when a file cannot be linked.
  bool link() {
    for (int k = 1; k <= target_.channels.size; ++k) {
      const auto c = static_cast<std::size_t>(k - 1);
      const std::string own = response_path(target_.base, k);
      if (texts_[c].empty()) {
        remove_file(target_, own);
        continue;
      }
      if (aside_[c].empty()) continue;
      std::error_code ec;
      std::filesystem::remove(own, ec);
      if (!ec) std::filesystem::create_hard_link(aside_[c], own, ec);
      if (ec) return false;
    }
    return true;
  }
  void remove_aside() {
    for (std::string& p : aside_)
      if (!p.empty()) std::remove(p.c_str());
    for (const int slot : slots_) forget_on_interrupt(slot);
    slots_.clear();
    for (std::string& p : aside_) p.clear();
  }
  // The response files at their own names on the device.
  bool sync() const {
    bool synced = true;
    for (int k = 1; k <= target_.channels.size; ++k)
      if (!texts_[static_cast<std::size_t>(k - 1)].empty())
        synced = sync_existing(response_path(target_.base, k)) && synced;
    return synced;
  }

 private:
  const set_target& target_;
  std::vector<std::string> texts_, aside_;
  std::vector<int> slots_;
  bool kept_ = false;
};

// The response files of a data set written in place, before its header:
// each written anew in one rename, a file left of a channel that has no
// response now removed. False when one cannot be written.
bool write_responses(const set_target& target) {
  const std::vector<std::string> texts = response_texts(target);
  for (int k = 1; k <= target.channels.size; ++k) {
    const std::string& text = texts[static_cast<std::size_t>(k - 1)];
    const std::string path = response_path(target.base, k);
    if (text.empty())
      remove_file(target, path);
    else if (!replace_header(path, text, target.sync))
      return false;
  }
  return true;
}

// The header of a data set that failed: empty, as creating one in place
// leaves it. A link at its path is replaced, never written through.
void empty_header(const set_target& target) {
  const std::string header = target.base + iqvt::ext;
  bool reused = false;
  std::FILE* h = qvt_out::open_fresh(
      header, reused, target.listing != nullptr && target.listing->absent(header));
  if (h == nullptr) return;
  if (reused) qvt_out::cut_at(h, 0);
  std::fclose(h);
}

}  // namespace

set_writer::set_writer() = default;

set_writer::~set_writer() {
  if (writing()) abandon();
}

bool set_writer::create_aside(const set_target& target, const file_samples& first,
                              const file_grid& grid, set_status& status) {
  // What creating it in place refuses, it refuses alike: the header's
  // path, then a channel's (the header then empty).
  if (!target.listing->regular_or_absent(target.base + iqvt::ext)) {
    status = set_status::create_failed;
    return true;
  }
  for (int k = 1; k <= target.channels.size; ++k)
    if (!target.listing->regular_or_absent(channel_path(target, k))) {
      if (!compared_only_) empty_header(target);
      status = set_status::create_failed;
      return true;
    }
  auto a = std::make_unique<aside_set>();
  a->target = target;
  a->site = first.site;
  // Compared while every channel file is there to compare with, each a
  // file of the data set's own: a link, of either kind, is replaced as
  // ever, never kept.
  a->comparing = std::endian::native == std::endian::little;
  for (int k = 1; a->comparing && k <= target.channels.size; ++k) {
    const auto c = static_cast<std::size_t>(k - 1);
    a->comparing = !target.listing->absent(channel_path(target, k)) &&
                   a->old[c].open_own(channel_path(target, k), a->old_bytes[c]);
  }
  if (!a->comparing) {
    for (data_file& f : a->old) f.close();
    if (compared_only_) {
      status = set_status::create_failed;
      return true;
    }
    if (!start_aside(*a)) return false;
  }
  aside_ = std::move(a);
  channels_ = target.channels;
  missing_.fill(0);
  start_ = grid.start;
  end_ = grid.start;
  written_ = 0;
  status = set_status::done;
  return true;
}

bool set_writer::start_aside(aside_set& a) {
  const int channels = a.target.channels.size;
  a.files.name(a.target);
  // Made empty as they are opened: a file of this process's name left
  // behind is cut.
  for (int k = 1; k <= channels; ++k)
    if (!a.data[static_cast<std::size_t>(k - 1)].open(
            a.files.paths[static_cast<std::size_t>(k - 1)],
            std::ios_base::in | std::ios_base::out | std::ios_base::trunc, true))
      return false;
  if (a.comparing) {
    // What was compared is what would have been written.
    a.scratch.resize(std::size_t{1} << 16);
    for (int k = 1; k <= channels; ++k) {
      const auto c = static_cast<std::size_t>(k - 1);
      data_file& from = a.old[c];
      if (!from.seek(0)) return false;
      for (std::int64_t left = a.compared[c] * sample_bytes; left > 0;) {
        const auto n = static_cast<std::size_t>(
            std::min<std::int64_t>(left, static_cast<std::int64_t>(a.scratch.size())));
        if (from.read(a.scratch.data(), n) != n || !a.data[c].write(a.scratch.data(), n))
          return false;
        left -= static_cast<std::int64_t>(n);
      }
      from.close();
    }
    a.comparing = false;
  }
  return true;
}

bool set_writer::same_as_old(aside_set& a, int k, int n, const std::uint32_t* values) {
  const auto c = static_cast<std::size_t>(k - 1);
  const auto* bytes = reinterpret_cast<const unsigned char*>(values);
  a.scratch.resize(std::size_t{1} << 16);
  for (std::size_t at = 0, all = static_cast<std::size_t>(n) * 4; at < all;) {
    const std::size_t m = std::min(all - at, a.scratch.size());
    if (a.old[c].read(a.scratch.data(), m) != m ||
        std::memcmp(a.scratch.data(), bytes + at, m) != 0)
      return false;
    at += m;
  }
  a.compared[c] += n;
  return true;
}

set_status set_writer::create(const set_target& target,
                              const file_samples& first,
                              const file_grid& grid, over how) {
  compared_only_ = how == over::compared;
  if (how != over::in_place && target.listing != nullptr && !set_is_new(target)) {
    set_status s = set_status::done;
    if (create_aside(target, first, grid, s)) return s;
  }
  if (compared_only_) return set_status::create_failed;
  q_ = std::make_unique<qvt>();
  if (!q_->create(target.base, target.listing)) {
    q_.reset();
    return set_status::create_failed;
  }
  // Every file of the data set must be a regular file or new: a FIFO or a
  // device at a channel's path would take its samples or block the run.
  for (int k = 1; k <= target.channels.size; ++k)
    if (const std::string path = channel_path(target, k);
        !(target.listing != nullptr ? target.listing->regular_or_absent(path)
                                    : qvt_path::regular_or_absent(path))) {
      abandon();
      return set_status::create_failed;
    }
  q_->sync = target.sync;
  target_ = target;
  channels_ = target.channels;
  missing_.fill(0);
  start_ = grid.start;
  end_ = grid.start;
  written_ = 0;

  if (!header_values(*q_, target, first.site, grid)) {
    abandon();
    return set_status::write_failed;
  }
  return set_status::done;
}

bool set_writer::can_take(const file_grid& grid,
                          std::int64_t max_gap_usec) const {
  if (!writing() || grid.status != set_status::done) return false;
  const std::int64_t gap = grid.start.usec - end_.usec;
  const std::int64_t offset = grid.start.usec - start_.usec;
  return gap > 0 && gap <= max_gap_usec && offset % sampling_usec == 0 &&
         grid_fits(offset / sampling_usec + grid.samples);
}

// The file is one slice of its grid's placement (driver/output/grid_placement.h),
// each channel written in one pass over its data file: a file whose
// records go to ever later seconds as its runs and the fill between them,
// one whose records do not as its grid patched in memory first, each
// record deferred taking its second as the later record in file order.
set_status set_writer::append(const file_samples& samples,
                              const file_grid& grid) {
  if (!writing()) return set_status::write_failed;
  const int n = grid.samples;
  const std::int64_t offset = (grid.start.usec - start_.usec) / sampling_usec;
  const std::int64_t gap = offset - written_;
  grid_placement place(grid);
  place.begin_at(0);
  // The records deferred, 8 bytes each: a file held whole has fewer
  // records than 32 bits count (its samples alone take 4 bytes a record
  // and channel and 8 for its time), and a grid second fits in 31 bits.
  struct deferred {
    std::uint32_t record;
    std::int32_t second;
  };
  std::vector<deferred> later;
  if (samples.size() > std::numeric_limits<std::uint32_t>::max()) return set_status::write_failed;
  place.place(samples, [&](std::size_t i, std::int64_t s) {
    later.push_back({static_cast<std::uint32_t>(i), static_cast<std::int32_t>(s)});
    return true;
  });
  std::vector<std::uint32_t> patched(later.empty() ? 0 : static_cast<std::size_t>(n));
  for (int k = 1; k <= channels_.size; ++k) {
    std::int64_t& missing = missing_[static_cast<std::size_t>(k - 1)];
    // The seconds between files.
    if (!fill(k, gap)) return set_status::write_failed;
    missing += std::max<std::int64_t>(gap, 0);
    if (later.empty()) {
      if (!place.write_channel(samples, k, *this, &missing, n)) return set_status::write_failed;
      continue;
    }
    memory_sink grid_values(patched.data());
    place.write_channel(samples, k, grid_values, nullptr, n);
    const std::uint32_t* values = samples.stored(k);
    for (const deferred& d : later)
      patched[static_cast<std::size_t>(d.second)] = values[d.record];
    if (!put(k, n, patched.data())) return set_status::write_failed;
    missing += std::count(patched.begin(), patched.end(), fill_stored);
  }
  place.written(n);
  written_ = offset + n;
  end_ = grid.end;
  return set_status::done;
}

bool set_writer::flush_files() {
  if (!q_) return false;
  for (const auto& c : q_->chans)
    if (!c->stream.flush()) return false;
  return true;
}

bool set_writer::book_whole(int k, std::int64_t n) {
  if (!q_ || q_->book_stored(k, static_cast<int>(n)) != qvt_status::ok) {
    abandon();
    return false;
  }
  return true;
}

set_status set_writer::append_files(const file_grid& grid,
                                    const std::vector<std::string>& files,
                                    const set_missing& missing) {
  if (!writing()) return set_status::write_failed;
  const std::int64_t offset = (grid.start.usec - start_.usec) / sampling_usec;
  const std::int64_t gap = offset - written_;
  std::vector<std::uint32_t> block(std::size_t{1} << 16);
  for (int k = 1; k <= channels_.size; ++k) {
    data_file in;
    if (!fill(k, gap)) return set_status::write_failed;
    bool ok = in.open(files[static_cast<std::size_t>(k - 1)], std::ios_base::in);
    for (std::int64_t left = grid.samples; ok && left > 0;) {
      const auto m = static_cast<std::size_t>(
          std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size())));
      // The values' bytes as the file holds them, little-endian.
      ok = in.read(reinterpret_cast<unsigned char*>(block.data()), m * 4) == m * 4;
      if (ok && std::endian::native != std::endian::little)
        for (std::size_t j = 0; j < m; ++j) {
          const std::uint32_t v = block[j];
          block[j] = v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24;
        }
      ok = ok && put_block(k, static_cast<int>(m), block.data());
      left -= static_cast<std::int64_t>(m);
    }
    if (!ok) {
      abandon();
      return set_status::write_failed;
    }
    missing_[static_cast<std::size_t>(k - 1)] +=
        std::max<std::int64_t>(gap, 0) + missing[static_cast<std::size_t>(k - 1)];
  }
  written_ = offset + grid.samples;
  end_ = grid.end;
  return set_status::done;
}

set_status set_writer::open_files() {
  if (!q_) return set_status::write_failed;
  for (int k = 1; k <= channels_.size; ++k)
    if (q_->open_stored(k) != qvt_status::ok) {
      abandon();
      return set_status::write_failed;
    }
  return set_status::done;
}

bool set_writer::put_block(int k, int n, const std::uint32_t* values) {
  if (aside_) {
    aside_set& a = *aside_;
    if (a.comparing) {
      if (same_as_old(a, k, n, values)) return true;
      if (compared_only_ || !start_aside(a)) return false;
    }
    return qvt::put_stored(a.data[static_cast<std::size_t>(k - 1)], n, values);
  }
  return q_->write_stored(k, n, values) == qvt_status::ok;
}

bool set_writer::put(int k, std::int64_t n, const std::uint32_t* values) {
  if (!writing()) return false;
  for (std::int64_t at = 0; at < n;) {
    const int m = static_cast<int>(std::min<std::int64_t>(n - at, 1 << 20));
    if (!put_block(k, m, values + at)) {
      abandon();
      return false;
    }
    at += m;
  }
  return true;
}

bool set_writer::append_written(int k, std::int64_t n) {
  if (!q_) return false;
  if (n > 0 && q_->skip_stored(k, static_cast<int>(n)) != qvt_status::ok) {
    abandon();
    return false;
  }
  return true;
}

void set_writer::book_streamed(const file_grid& grid,
                               const std::array<std::int64_t, max_channels>& missing) {
  written_ = (grid.start.usec - start_.usec) / sampling_usec + grid.samples;
  end_ = grid.end;
  for (std::size_t k = 0; k < missing_.size(); ++k) missing_[k] += missing[k];
}

file_grid set_writer::grid() const {
  file_grid g;
  g.status = set_status::done;
  g.start = start_;
  g.end = end_;
  g.samples = static_cast<int>(written_);
  return g;
}

set_status set_writer::close() {
  if (aside_) return close_aside();
  if (!q_) return set_status::write_failed;
  if (q_->status > qvt_status::ok) {
    abandon();
    return set_status::write_failed;
  }
  q_->length = static_cast<int>(written_);
  // Before the header: a data set whose header is whole has them.
  if (!write_responses(target_)) {
    abandon();
    return set_status::close_failed;
  }
  const bool closed = q_->close(0);
  q_.reset();
  return closed ? set_status::done : set_status::close_failed;
}

void set_writer::abandon() {
  if (aside_) {
    // Left as a data set that failed in place leaves it: its header
    // empty. Nothing written aside stays.
    const std::unique_ptr<aside_set> a = std::move(aside_);
    if (compared_only_) return;  // nothing was written
    for (int k = 1; k <= channels_.size; ++k) a->data[static_cast<std::size_t>(k - 1)].close();
    a->files.clear();
    empty_header(a->target);
    return;
  }
  if (!q_) return;
  q_->close(1);
  q_.reset();
}

// The channel files aside on the device (when asked), then in the old
// ones' places: the header is emptied first, as a data set created in
// place begins, so that it is never whole with some channel files new
// and some old; then each old file is removed and its new one renamed,
// and the header written.
set_status set_writer::close_aside() {
  const std::unique_ptr<aside_set> a = std::move(aside_);
  if (a->comparing) {
    // Every sample as the old file has it: the old channel files are the
    // new ones when they hold nothing more, and only a header that
    // differs is written, in one rename.
    bool same_length = true;
    for (int k = 1; k <= channels_.size; ++k)
      same_length = same_length &&
                    a->old_bytes[static_cast<std::size_t>(k - 1)] == written_ * sample_bytes;
    if (same_length) {
      for (data_file& f : a->old) f.close();
      if (compared_only_)
        return kept_as_it_is(a->target, a->site, grid()) ? set_status::done
                                                         : set_status::close_failed;
      return keep_channels(a->target, a->site, grid());
    }
    if (compared_only_) return set_status::close_failed;
    if (!start_aside(*a)) {
      a->files.clear();
      empty_header(a->target);
      return set_status::close_failed;
    }
  }
  bool written = true;
  for (int k = 1; k <= channels_.size; ++k) {
    data_file& f = a->data[static_cast<std::size_t>(k - 1)];
    written = (!a->target.sync || f.sync()) && f.close() && written;
  }
  if (!written) {
    a->files.clear();
    empty_header(a->target);
    return set_status::close_failed;
  }
  return put_in_place(a->target, a->site, grid(), a->files);
}

bool kept_as_it_is(const set_target& target, const site_position& site,
                   const file_grid& grid) {
  if (target.sync || target.listing == nullptr) return false;
  const std::string text = header_text(target, site, grid, {});
  if (text.empty() || file_bytes(target.base + iqvt::ext) != text) return false;
  const std::vector<std::string> texts = response_texts(target);
  for (int k = 1; k <= target.channels.size; ++k) {
    const std::string& want = texts[static_cast<std::size_t>(k - 1)];
    const std::string own = response_path(target.base, k);
    const bool absent = target.listing->absent(own);
    if (want.empty() ? !absent : absent || !own_file(own) || file_bytes(own) != want)
      return false;
  }
  return true;
}

set_status keep_channels(const set_target& target, const site_position& site,
                         const file_grid& grid) {
  const std::string text = header_text(target, site, grid, {});
  if (text.empty()) return set_status::write_failed;
  const std::string header = target.base + iqvt::ext;
  responses_aside responses(target);
  if (!responses.write()) {
    empty_header(target);
    return set_status::close_failed;
  }
  if (responses.any_aside()) {
    // New responses, old channel files: put in place as put_in_place
    // puts channel files.
    const std::string naming_aside = header_text(target, site, grid, {}, responses.names());
    if (naming_aside.empty()) return set_status::write_failed;
    const interrupts_held held;
    if (!replace_header(header, naming_aside, target.sync)) {
      responses.remove_aside();
      empty_header(target);
      return set_status::close_failed;
    }
    responses.keep();
    if (!responses.link() || !replace_header(header, text, target.sync))
      return set_status::close_failed;
    responses.remove_aside();
  } else {
    if (file_bytes(header) != text && !replace_header(header, text, target.sync)) {
      empty_header(target);
      return set_status::close_failed;
    }
    // A channel's response gone from the sheet: its file goes.
    responses.link();
  }
  if (target.sync) {
    // On the device as a data set written anew would be.
    bool synced = sync_existing(header) && responses.sync();
    for (int k = 1; k <= target.channels.size; ++k)
      synced = sync_existing(channel_path(target, k)) && synced;
    if (!synced || !qvt_out::sync_folder(header)) return set_status::close_failed;
  }
  return set_status::done;
}

set_status put_in_place(const set_target& target, const site_position& site,
                        const file_grid& grid, aside_files& aside) {
  if (target.sync)
    for (const std::string& p : aside.paths)
      if (!sync_existing(p)) {
        aside.clear();
        empty_header(target);
        return set_status::close_failed;
      }
  responses_aside responses(target);
  if (!responses.write()) {
    aside.clear();
    empty_header(target);
    return set_status::close_failed;
  }
  const std::string header = target.base + iqvt::ext;
  const std::string naming_aside =
      header_text(target, site, grid, aside.paths, responses.names());
  const std::string naming_own = header_text(target, site, grid, {});
  const bool made = !naming_aside.empty();
  // From here on a signal must not take the files aside: the header may
  // name them. It waits until they are in place.
  const interrupts_held held;
  std::vector<std::string> paths = aside.paths;
  aside.kept();
  if (!made || !replace_header(header, naming_aside, target.sync)) {
    for (const std::string& p : paths) std::remove(p.c_str());
    responses.remove_aside();
    empty_header(target);
    return made ? set_status::create_failed : set_status::write_failed;
  }
  responses.keep();
  // The new data set reads whole from here on. Each channel file gets its
  // own name as a second link (the old file removed first: on ext4 a
  // rename over a file sends the new one to the device at once, which
  // would cost the conversion its whole write-back); the header then
  // names those, and the files aside go.
  bool linked = true;
  for (int k = 1; k <= target.channels.size && linked; ++k) {
    const std::string name = channel_path(target, k);
    std::error_code ec;
    std::filesystem::remove(name, ec);
    if (!ec) std::filesystem::create_hard_link(paths[static_cast<std::size_t>(k - 1)], name, ec);
    linked = !ec;
  }
  const bool named = linked && responses.link() &&
                     replace_header(header, naming_own, target.sync) &&
                     (!target.sync || qvt_out::sync_folder(header));
  if (!named) return set_status::close_failed;
  for (const std::string& p : paths) std::remove(p.c_str());
  responses.remove_aside();
  return set_status::done;
}

set_status write_file_set(const file_samples& samples,
                          const set_target& target, set_progress& progress) {
  return write_file_set(samples, grid_of(samples), target, progress, nullptr);
}

bool file_set_unchanged(const file_samples& samples, const file_grid& grid,
                        const set_target& target, set_progress& progress,
                        set_missing* missing) {
  if (grid.status != set_status::done || target.channels.size < 1 ||
      target.channels.size > samples.channels())
    return false;
  set_writer w;
  if (w.create(target, samples, grid, set_writer::over::compared) != set_status::done ||
      w.append(samples, grid) != set_status::done)
    return false;
  set_missing counted{};
  for (int k = 1; k <= target.channels.size; ++k)
    counted[static_cast<std::size_t>(k - 1)] = w.missing(k);
  if (w.close() != set_status::done) return false;
  tell_checks(grid, progress);
  progress.output(target.base);
  if (missing != nullptr) *missing = counted;
  return true;
}

set_status write_file_set(const file_samples& samples, const file_grid& grid,
                          const set_target& target, set_progress& progress,
                          set_missing* missing) {
  tell_checks(grid, progress);
  if (grid.status != set_status::done) return grid.status;
  if (target.channels.size < 1 || target.channels.size > samples.channels())
    return set_status::missing_channels;

  set_writer w;
  if (const set_status s = w.create(target, samples, grid);
      s != set_status::done)
    return s;
  progress.output(target.base);
  if (const set_status s = w.append(samples, grid); s != set_status::done)
    return s;
  if (missing != nullptr)
    for (int k = 1; k <= target.channels.size; ++k)
      (*missing)[static_cast<std::size_t>(k - 1)] = w.missing(k);
  return w.close();
}

std::optional<std::int64_t> missing_seconds(const std::string& base, int channels) {
  // The channels side by side, a block of each at a time: the memory
  // held is the blocks', whatever the data set's length. The files hold
  // the invalid code little-endian.
  const std::uint32_t invalid =
      std::endian::native == std::endian::little
          ? fill_stored
          : (fill_stored >> 24 | (fill_stored >> 8 & 0xFF00) |
             (fill_stored << 8 & 0xFF0000) | fill_stored << 24);
  constexpr std::size_t block = std::size_t{1} << 14;  // samples
  std::vector<std::ifstream> files;
  for (int k = 1; k <= channels; ++k) {
    files.emplace_back(qvt_path::channel_file(base, k), std::ios::binary);
    if (!files.back()) return std::nullopt;
  }
  std::vector<std::uint32_t> values(block);
  std::vector<unsigned char> missing(block);
  std::int64_t n = 0;
  for (std::size_t got = block; got == block;) {
    std::fill(missing.begin(), missing.end(), 0);
    for (std::ifstream& f : files) {
      f.read(reinterpret_cast<char*>(values.data()),
             static_cast<std::streamsize>(block * sample_bytes));
      if (f.bad()) return std::nullopt;
      got = std::min(got, static_cast<std::size_t>(f.gcount()) / sample_bytes);
      for (std::size_t i = 0; i < got; ++i) missing[i] |= values[i] == invalid;
    }
    n += std::count(missing.begin(), missing.begin() + static_cast<std::ptrdiff_t>(got), 1);
  }
  return n;
}

std::string channel_path(const set_target& target, int k) {
  return qvt_path::channel_file(target.base, k);
}

bool set_is_new(const set_target& target) {
  if (target.listing == nullptr ||
      !target.listing->absent(target.base + iqvt::ext))
    return false;
  for (int k = 1; k <= target.channels.size; ++k)
    if (!target.listing->absent(channel_path(target, k))) return false;
  return true;
}

void remove_set(const set_target& target) {
  std::remove((target.base + iqvt::ext).c_str());
  for (int k = 1; k <= target.channels.size; ++k) {
    std::remove(channel_path(target, k).c_str());
    remove_plain(response_path(target.base, k));
  }
}
