// Each channel's grid is built in memory from the records' stored values
// and handed to qvt::write_stored in one block. That writes the same bytes
// as filling the channel with the fill value and then rewriting one sample
// per record (a later record on the same second wins in both), with one
// pass over each data file instead of one positioned write per sample.
#include "driver/output/set_writer.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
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

namespace {

// The fill value, the single 2e38, in its stored form: the channels'
// invalid code.
constexpr std::uint32_t fill_stored = qvt_enc::f4_invalid;

}  // namespace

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
  std::array<std::int64_t, max_channels> compared{};
  std::vector<unsigned char> scratch;
};

namespace {

// The header's values of the target's data set of grid `grid`, its
// channels among them; false when a channel cannot be added.
bool header_values(qvt& q, const set_target& target, const site_position& site,
                   const file_grid& grid) {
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
    fill_metadata(q, target.format->comment, *target.metadata);
  return true;
}

// The header of the target's data set of grid `grid` as text, never
// written to a file of its own name: channel k naming files[k - 1], or
// its own file when `files` is empty. Empty when a channel cannot be
// added.
std::string header_text(const set_target& target, const site_position& site,
                        const file_grid& grid, const std::vector<std::string>& files) {
  iqvt blank;
  blank.init();
  qvt q;
  q.init(target.base, blank, false);
  std::string text;
  if (header_values(q, target, site, grid)) {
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

// Writes `text` as the header at `path` in one rename: into a file of
// its own beside it first (on the device, with `sync`), which then takes
// the header's name. False, nothing changed, when it cannot.
bool replace_header(const std::string& path, const std::string& text, bool sync) {
  const std::string temp = path + "." + std::to_string(process_id()) + ".partial";
  const int slot = remove_on_interrupt(temp);
  bool reused = false;
  std::FILE* f = qvt_out::open_fresh(temp, reused, true);
  bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size() &&
            std::fflush(f) == 0 && (!reused || qvt_out::cut_at(f, static_cast<long long>(text.size()))) &&
            (!sync || qvt_out::sync_file(f));
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  std::error_code ec;
  if (ok) std::filesystem::rename(temp, path, ec);
  if (!ok || ec) std::remove(temp.c_str());
  forget_on_interrupt(slot);
  return ok && !ec;
}

// Whether the path names a regular file of this one name: no link to
// something else, no second name for it.
bool own_file(const std::string& path) {
  std::error_code ec;
  const auto st = std::filesystem::symlink_status(path, ec);
  return !ec && std::filesystem::is_regular_file(st) &&
         std::filesystem::hard_link_count(path, ec) == 1 && !ec;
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
      empty_header(target);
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
  for (int k = 1; a->comparing && k <= target.channels.size; ++k)
    a->comparing = !target.listing->absent(channel_path(target, k)) &&
                   own_file(channel_path(target, k)) &&
                   a->old[static_cast<std::size_t>(k - 1)].open(channel_path(target, k),
                                                                std::ios_base::in);
  if (!a->comparing) {
    for (data_file& f : a->old) f.close();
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
  if (how == over::aside && target.listing != nullptr && !set_is_new(target)) {
    set_status s = set_status::done;
    if (create_aside(target, first, grid, s)) return s;
  }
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

set_status set_writer::append(const file_samples& samples,
                              const file_grid& grid) {
  if (!writing()) return set_status::write_failed;
  const std::size_t records = samples.size();
  const int n = grid.samples;
  const std::int64_t offset = (grid.start.usec - start_.usec) / sampling_usec;
  const std::int64_t gap = offset - written_;

  // A file with one record for each second of its range, in order, puts
  // record i on grid second i: its stored values are the grids as they are.
  const bool values_are_grid =
      samples.one_per_second() && records == static_cast<std::size_t>(n);
  // Otherwise the grid index of every record, -1 for one outside the
  // range (an invalid time has a negative count and falls before any
  // valid start).
  std::vector<std::int32_t> slot;
  std::vector<std::uint32_t> grid_values;
  if (!values_are_grid) {
    slot.resize(records);
    for (std::size_t i = 0; i < records; ++i) {
      const std::int64_t t = samples.time(i);
      slot[i] = t < grid.start.usec || t > grid.end.usec
                    ? -1
                    : static_cast<std::int32_t>((t - grid.start.usec) /
                                                sampling_usec);
    }
    grid_values.resize(static_cast<std::size_t>(n));
  }
  for (int k = 1; k <= channels_.size; ++k) {
    // The seconds between files.
    if (!append_fill(k, gap)) return set_status::write_failed;
    // The stored values are f4 with base 0 and factor 1: the channel's
    // own encoding, as add made it.
    const std::uint32_t* values = samples.stored(k);
    if (!values_are_grid) {
      grid_values.assign(grid_values.size(), fill_stored);
      for (std::size_t i = 0; i < records; ++i)
        if (slot[i] >= 0)
          grid_values[static_cast<std::size_t>(slot[i])] = values[i];
    }
    const std::uint32_t* const written = values_are_grid ? values : grid_values.data();
    if (!put(k, n, written)) {
      abandon();
      return set_status::write_failed;
    }
    missing_[static_cast<std::size_t>(k - 1)] +=
        std::max<std::int64_t>(gap, 0) +
        (values_are_grid && !samples.may_hold_invalid()
             ? 0
             : std::count(written, written + n, fill_stored));
  }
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
    if (!append_fill(k, gap)) return set_status::write_failed;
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
      ok = ok && put(k, static_cast<int>(m), block.data());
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

bool set_writer::put(int k, int n, const std::uint32_t* values) {
  if (aside_) {
    aside_set& a = *aside_;
    if (a.comparing) {
      if (same_as_old(a, k, n, values)) return true;
      if (!start_aside(a)) return false;
    }
    return qvt::put_stored(a.data[static_cast<std::size_t>(k - 1)], n, values);
  }
  return q_->write_stored(k, n, values) == qvt_status::ok;
}

bool set_writer::append_stored(int k, std::int64_t n,
                               const std::uint32_t* values) {
  if (!writing()) return false;
  for (std::int64_t at = 0; at < n;) {
    const int m = static_cast<int>(std::min<std::int64_t>(n - at, 1 << 20));
    if (!put(k, m, values + at)) {
      abandon();
      return false;
    }
    at += m;
  }
  return true;
}

bool set_writer::append_fill(int k, std::int64_t n) {
  static const std::vector<std::uint32_t> fill(1 << 14, fill_stored);
  for (std::int64_t left = n; left > 0;) {
    const std::int64_t m =
        std::min<std::int64_t>(left, static_cast<std::int64_t>(fill.size()));
    if (!append_stored(k, m, fill.data())) return false;
    left -= m;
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
  const bool closed = q_->close(0);
  q_.reset();
  return closed ? set_status::done : set_status::close_failed;
}

void set_writer::abandon() {
  if (aside_) {
    // Left as a data set that failed in place leaves it: its header
    // empty. Nothing written aside stays.
    const std::unique_ptr<aside_set> a = std::move(aside_);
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
    for (int k = 1; k <= channels_.size; ++k) {
      std::error_code ec;
      same_length = same_length &&
                    std::filesystem::file_size(channel_path(a->target, k), ec) ==
                        static_cast<std::uintmax_t>(written_ * sample_bytes) &&
                    !ec;
    }
    if (same_length) {
      for (data_file& f : a->old) f.close();
      return keep_channels(a->target, a->site, grid());
    }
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

set_status keep_channels(const set_target& target, const site_position& site,
                         const file_grid& grid) {
  const std::string text = header_text(target, site, grid, {});
  if (text.empty()) return set_status::write_failed;
  const std::string header = target.base + iqvt::ext;
  std::ifstream old(header, std::ios::binary);
  const std::string was((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
  if (was != text && !replace_header(header, text, target.sync)) {
    empty_header(target);
    return set_status::close_failed;
  }
  if (target.sync) {
    // On the device as a data set written anew would be.
    bool synced = sync_existing(header);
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
  const std::string header = target.base + iqvt::ext;
  const std::string naming_aside = header_text(target, site, grid, aside.paths);
  const std::string naming_own = header_text(target, site, grid, {});
  const bool made = !naming_aside.empty();
  // From here on a signal must not take the files aside: the header may
  // name them. It waits until they are in place.
  const interrupts_held held;
  std::vector<std::string> paths = aside.paths;
  aside.kept();
  if (!made || !replace_header(header, naming_aside, target.sync)) {
    for (const std::string& p : paths) std::remove(p.c_str());
    empty_header(target);
    return made ? set_status::create_failed : set_status::write_failed;
  }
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
  const bool named = linked && replace_header(header, naming_own, target.sync) &&
                     (!target.sync || qvt_out::sync_folder(header));
  if (!named) return set_status::close_failed;
  for (const std::string& p : paths) std::remove(p.c_str());
  return set_status::done;
}

set_status write_file_set(const file_samples& samples,
                          const set_target& target, set_progress& progress) {
  return write_file_set(samples, grid_of(samples), target, progress, nullptr);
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
  for (int k = 1; k <= target.channels.size; ++k)
    std::remove(channel_path(target, k).c_str());
}
