#include "driver/conversion/folder_conversion.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "driver/platform/platform.h"
#include "driver/engine/read_ahead.h"
#include "driver/output/set_metadata.h"
#include "driver/output/streamed_set.h"
#include "qvt/iqvt.h"

folder_conversion::folder_conversion(console& c, const conversion_options& o,
                                     std::string out_dir, std::string station,
                                     int components, std::string& converting)
    : console_(c),
      options_(o),
      out_dir_(std::move(out_dir)),
      station_(std::move(station)),
      components_(components),
      converting_(converting),
      progress_(c) {}

set_target folder_conversion::target(const listed_file& f) const {
  return {out_dir_ + station_ + "_" + f.format->set_name(f.name), station_,
          f.format, f.format->channels(components_, options_.quality),
          options_.sync,
          options_.sheet.station ? &*options_.sheet.station : nullptr,
          &out_listing_};
}

int folder_conversion::convert(const std::string& in_dir,
                               const std::vector<listed_file>& listed) {
  qvt_path::folder_listing out;
  out.list(out_dir_);
  return convert(in_dir, listed, std::move(out));
}

int folder_conversion::convert(const std::string& in_dir,
                               const std::vector<listed_file>& listed,
                               qvt_path::folder_listing out_listed) {
  targets_.clear();
  record_ = conversion_record{};
  out_listing_ = std::move(out_listed);
  std::vector<input_file> inputs;
  for (const listed_file& f : listed) {
    targets_.push_back(target(f));
    record_.files.push_back({});
    record_.files.back().path = in_dir + f.name;
    // One thread: every file in one piece, on this one; N: at most N
    // parts a file.
    inputs.push_back({record_.files.back().path, f.format,
                      targets_.back().channels, options_.repair,
                      options_.threads == 1 ? 1u : 0u, options_.threads});
    // A large file is written as it is read: its samples are never held
    // whole, alone or in a run. A system that cannot read a file at a
    // position (its parts and ends) keeps them.
    if (positional_reads())
      inputs.back().left_from =
          &f == &listed.back() ? stream_last_min : stream_min;
  }
  if (!claim_all()) return exit_failed;
  ahead_.assign(targets_.size(), {});
  std::unordered_map<std::string, int> names;
  for (const set_target& t : targets_) ++names[t.base];
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    const bool alone = names[targets_[i].base] == 1;
    ahead_[i].may = alone && writes_ahead(i);
    ahead_[i].compare = alone && !ahead_[i].may && !options_.runs;
  }
  const int code = convert_files(inputs);
  drop_written_ahead();
  if (!piece_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove(piece_dir_, ec);
    forget_on_interrupt(piece_dir_slot_);
  }
  return code;
}

int folder_conversion::convert_files(const std::vector<input_file>& inputs) {
  const unsigned ahead = options_.threads == 0 ? read_ahead::default_ahead()
                         : options_.threads == 1 ? 0
                                                 : options_.threads;
  readers_ = ahead;
  // Readers, parts and this thread's writing share the threads.
  const unsigned busy = options_.threads == 0 ? usable_processors() : options_.threads;
  // A busy thread holds at most a file being read, a data set's header and
  // its channel files: the descriptor table gets room for them all while
  // this thread is still the only one.
  reserve_descriptors(16 + (busy + 1) * (max_channels + 3));
  thread_budget threads(busy);
  read_ahead reader(inputs, options_.keep_going, ahead,
                    read_ahead::default_budget, &threads,
                    [this](std::size_t i, file_samples& samples) {
                      return write_ahead(i, samples);
                    },
                    [this, &threads](std::size_t i) { return stream_ahead(i, threads); });
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    const std::string& path = record_.files[i].path;
    converting_ = path;
    file_samples samples(targets_[i].channels.size);
    bool left = false;
    read_status read = reader.next(samples, left);
    // A data set written ahead or streamed is told as one written here.
    const file_outcome* told = nullptr;
    stream_outcome streamed;
    run_piece piece;
    bool in_piece = false;
    if (ahead_[i].written) {
      ahead_[i].told = true;
      told = &ahead_[i].outcome;
    } else if (left && options_.runs) {
      in_piece = stream_for_run(i, threads, piece);
      if (in_piece)
        read = piece.outcome.read;
      else
        read = read_input(inputs[i], samples, &threads);
    } else if (left) {
      if (convert_streamed(i, threads, streamed))
        told = &streamed;
      else
        read = read_input(inputs[i], samples, &threads);
    }
    if (told != nullptr) {
      const bool converted = tell(i, *told);
      if (told->read != read_status::ok && !fail(i)) return status();
      if (!console_.progress_written()) return lost();
      if (!console_.errors_written()) return exit_failed;
      if (!converted && !fail(i)) return status();
      continue;
    }
    file_grid grid;
    if (in_piece)
      grid = piece.outcome.grid;
    else if (read == read_status::ok) {
      grid = options_.repair ? repaired_grid_of(samples) : grid_of(samples);
      samples.counts.skipped_records = records_off_grid(samples, grid);
    }
    const bool good = read == read_status::ok && grid.status == set_status::done;
    // A run ends before the progress of a file that does not join it;
    // a failed file ends it too unless the run goes on past failures.
    if (open_ && !(good && can_join(i, grid)) &&
        (good || !options_.keep_going) && !close_run())
      return status();
    console_.progress(messages::reading(path));
    if (read != read_status::ok) {
      console_.error(targets_[i].format->texts.unreadable_file);
      if (!fail(i)) return status();
      continue;
    }
    console_.progress(messages::read_done);
    if (in_piece) {
      const stream_outcome& o = piece.outcome;
      note_read(i, o.records, o.bad_values, o.counts, o.site, grid);
    } else {
      note_read(i, samples, grid);
    }
    const bool converted =
        options_.runs ? add_to_run(i, in_piece ? nullptr : &samples, in_piece ? &piece : nullptr, grid)
                      : convert_alone(i, samples, grid);
    if (in_piece) drop_piece(piece);
    if (!console_.progress_written()) return lost();
    // Errors that cannot be told end the run: it must not go on unseen.
    if (!console_.errors_written()) return exit_failed;
    if (!converted && !fail(i)) return status();
  }
  converting_.clear();
  if (open_) close_run();
  if (!console_.progress_written()) return lost();
  return status();
}

bool folder_conversion::convert_streamed(std::size_t i, thread_budget& threads,
                                         stream_outcome& o) {
  const set_target& t = targets_[i];
  // A data set written before is left alone, as convert_alone leaves it.
  if (bases_.contains(t.base)) return false;
  o = stream_file_set(record_.files[i].path, *t.format, t, options_.repair,
                      options_.threads == 1 ? 1u : 0u, options_.threads, &threads);
  return o.streamed;
}

bool folder_conversion::writes_ahead(std::size_t i) const {
  return !options_.runs && (options_.keep_going || set_is_new(targets_[i]));
}

// On a reader's thread: file i's data set, as convert_alone writes it,
// and what that tells, kept to be told in turn. The samples go once
// written.
bool folder_conversion::write_ahead(std::size_t i, file_samples& samples) {
  written_ahead& w = ahead_[i];
  if (!w.may && !w.compare) return false;
  const set_target& t = targets_[i];
  file_outcome& o = w.outcome;
  o.read_from(samples);
  o.grid = options_.repair ? repaired_grid_of(samples) : grid_of(samples);
  o.counts.skipped_records = records_off_grid(samples, o.grid);
  if (w.may) {
    w.fresh = set_is_new(t);
    o.status = write_file_set(samples, o.grid, t, o.progress, &o.missing);
  } else if (file_set_unchanged(samples, o.grid, t, o.progress, &o.missing)) {
    // Converted again as it was: nothing to write, nothing that the files
    // before could still stop.
    o.status = set_status::done;
  } else {
    o = file_outcome{};
    return false;
  }
  w.written = true;
  samples = file_samples(t.channels.size);
  return true;
}

// Held whole, a day's file takes about a quarter of the read-ahead's
// budget: no more than three or four could be read side by side. Streamed,
// each holds a slice, and every reader has one; but where the readers'
// files fit the budget whole, holding them costs a few per cent less (the
// ends read first, the writes a slice at a time).
bool folder_conversion::stream_ahead(std::size_t i, thread_budget& threads) {
  written_ahead& w = ahead_[i];
  if ((!w.may && !w.compare) || !positional_reads()) return false;
  const std::string& path = record_.files[i].path;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
  if (!file_stamp(path, size, mtime) || size < stream_last_min ||
      size / 4 * readers_ <= read_ahead::default_budget)
    return false;
  const set_target& t = targets_[i];
  w.fresh = w.may && set_is_new(t);
  // In as many parts as turns are free: all of them for the first file,
  // read alone, then mostly one. One that may not be written ahead is
  // streamed only when it leaves its data set as it is.
  stream_outcome o = stream_file_set(path, *t.format, t, options_.repair,
                                     options_.threads == 1 ? 1u : 0u, options_.threads, &threads,
                                     !w.may);
  if (!o.streamed) return false;
  w.outcome = std::move(o);
  w.written = true;
  return true;
}

bool folder_conversion::tell(std::size_t i, const file_outcome& o) {
  const set_target& t = targets_[i];
  console_.progress(messages::reading(record_.files[i].path));
  if (o.read != read_status::ok) {
    console_.error(t.format->texts.unreadable_file);
    return false;
  }
  console_.progress(messages::read_done);
  note_read(i, o.records, o.bad_values, o.counts, o.site, o.grid);
  return tell_set(i, o);
}

bool folder_conversion::tell_set(std::size_t i, const file_outcome& o) {
  const set_target& t = targets_[i];
  o.progress.tell(progress_);
  progress_.after_samples({});
  if (report(console_, o.status, t.base) == exit_ok) {
    book_set(t.base, {i}, o.grid, t.channels, o.missing);
    return true;
  }
  record_.files[i].message = console_.last_error();
  return false;
}

void folder_conversion::drop_written_ahead() {
  for (std::size_t i = 0; i < ahead_.size(); ++i) {
    const written_ahead& w = ahead_[i];
    if (w.written && !w.told && w.fresh) remove_set(targets_[i]);
  }
}

// What the file's reading found, and its repair told where it belongs:
// in a run right after the file is read, alone behind its number of
// grid seconds.
void folder_conversion::note_read(std::size_t i, const file_samples& samples,
                                  const file_grid& grid) {
  note_read(i, samples.size(), samples.bad_values(), samples.counts,
            samples.site, grid);
}

void folder_conversion::note_read(std::size_t i, std::size_t records,
                                  std::size_t bad_values,
                                  const read_counts& counts,
                                  const site_position& site,
                                  const file_grid& grid) {
  file_record& f = record_.files[i];
  f.records = records;
  f.skipped_records = counts.skipped_records;
  f.layout = records > 0 ? counts.layout : nullptr;
  header_position(site, targets_[i].metadata, f.position);
  f.lines_not_records = counts.lines_not_records;
  f.bad_values = bad_values;
  f.repeated_seconds = counts.repeated_seconds;
  f.stray_records = counts.stray_records;
  // Each end as the range line prints it: one that is no date stays
  // invalid (null in the report) without taking the other with it.
  if (grid.status != set_status::no_records) {
    f.start = grid.start;
    f.end = grid.end;
  }
  if (!options_.repair || !counts.repaired()) return;
  if (options_.runs)
    console_.progress(messages::repaired(counts));
  else
    progress_.after_samples(messages::repaired(counts));
}

// Every name the files may give is claimed before the first is read: a
// run that another holds fails at once and makes nothing. A folder that
// cannot hold files is no one's to claim: the first data set tells why.
bool folder_conversion::claim_all() {
  std::vector<std::string> names;
  for (const set_target& t : targets_) names.push_back(t.base.substr(out_dir_.size()));
  switch (claims_.claim(out_dir_, names)) {
    case set_claims::outcome::taken:
    case set_claims::outcome::no_folder:
      return true;
    case set_claims::outcome::held:
      console_.error(messages::set_in_use(out_dir_ + claims_.held_name(),
                                          claims_.lock_path(), claims_.holder()));
      return false;
    case set_claims::outcome::lock_failed:
      console_.error(messages::lock_failed(claims_.lock_path()));
      return false;
  }
  return false;
}

// A file joins the open run when it is of the run's format and its grid
// follows the run's closely enough.
bool folder_conversion::can_join(std::size_t i, const file_grid& grid) const {
  return targets_[i].format == targets_[run_first_].format &&
         run_.can_take(grid, options_.max_gap.usec);
}

// Two listed names can give one data set ("x.TXT", "x.txt"): the later
// file fails before it touches the earlier one's data set. Only data sets
// that were written count: a file that failed left nothing to protect.
bool folder_conversion::claim(std::size_t i, const std::string& base) {
  if (bases_.contains(base)) {
    report(console_, set_status::already_written, base);
    record_.files[i].message = console_.last_error();
    return false;
  }
  return true;
}

bool folder_conversion::convert_alone(std::size_t i,
                                      const file_samples& samples,
                                      const file_grid& grid) {
  const set_target& t = targets_[i];
  if (!claim(i, t.base)) {
    progress_.after_samples({});
    return false;
  }
  file_outcome o;
  o.grid = grid;
  o.status = write_file_set(samples, grid, t, o.progress, &o.missing);
  return tell_set(i, o);
}

// The file joins the open run, or starts one.
bool folder_conversion::stream_for_run(std::size_t i, thread_budget& threads,
                                       run_piece& piece) {
  const set_target& t = targets_[i];
  if (piece_dir_.empty()) {
    const std::string dir = out_dir_ + ".mtconv." + std::to_string(process_id()) + "/";
    // Named for removal before it is made: a signal in between leaves
    // nothing.
    const int slot = remove_folder_on_interrupt(dir);
    std::error_code ec;
    if (!std::filesystem::create_directory(dir, ec) && ec) {
      forget_on_interrupt(slot);
      return false;
    }
    piece_dir_ = dir;
    piece_dir_slot_ = slot;
  }
  piece_listing_.list(piece_dir_);
  set_target aside = t;
  aside.base = piece_dir_ + t.base.substr(out_dir_.size());
  aside.sync = false;
  aside.metadata = nullptr;
  aside.listing = &piece_listing_;
  piece.files.push_back(aside.base + iqvt::ext);
  for (int k = 1; k <= aside.channels.size; ++k) piece.files.push_back(channel_path(aside, k));
  for (const std::string& f : piece.files) piece.slots.push_back(remove_on_interrupt(f));
  piece.outcome = stream_file_set(record_.files[i].path, *t.format, aside, options_.repair,
                                  options_.threads == 1 ? 1u : 0u, options_.threads, &threads);
  const stream_outcome& o = piece.outcome;
  // The piece is no data set of the user's: one it could not write is
  // read whole instead.
  if (!o.streamed ||
      (o.read == read_status::ok && o.grid.status == set_status::done && o.status != set_status::done)) {
    drop_piece(piece);
    return false;
  }
  return true;
}

void folder_conversion::drop_piece(run_piece& piece) {
  for (const std::string& f : piece.files) std::remove(f.c_str());
  for (const int slot : piece.slots) forget_on_interrupt(slot);
  piece.files.clear();
  piece.slots.clear();
}

bool folder_conversion::add_to_run(std::size_t i, const file_samples* samples,
                                   const run_piece* piece, const file_grid& grid) {
  if (grid.status != set_status::done) {
    tell_checks(grid, progress_);
    report(console_, grid.status, "");
    record_.files[i].message = console_.last_error();
    return false;
  }
  if (!open_) {
    const set_target& t = targets_[i];
    if (!claim(i, t.base)) return false;
    file_samples site(t.channels.size);
    site.site = piece != nullptr ? piece->outcome.site : samples->site;
    if (const set_status s = run_.create(t, site, grid);
        s != set_status::done) {
      tell_checks(grid, progress_);
      report(console_, s, t.base);
      record_.files[i].message = console_.last_error();
      return false;
    }
    open_ = true;
    run_first_ = i;
    run_files_.clear();
  }
  run_files_.push_back(i);
  const set_status appended =
      piece != nullptr
          ? run_.append_files(grid, {piece->files.begin() + 1, piece->files.end()},
                              piece->outcome.missing)
          : run_.append(*samples, grid);
  if (const set_status s = appended; s != set_status::done) {
    // The whole run is abandoned: none of its files is converted.
    file_grid g = run_.grid();
    g.end = grid.end;
    g.samples =
        static_cast<int>((grid.end.usec - g.start.usec) / sampling_usec + 1);
    tell_checks(g, progress_);
    const std::string& base = targets_[run_first_].base;
    progress_.output(base);
    report(console_, s, base);
    open_ = false;
    run_files_.pop_back();  // this file fails by the caller
    record_.files[i].message = console_.last_error();
    fail_run();
    return false;
  }
  return true;
}

// Writes the open run's header and tells its range; false when the run
// ends there.
bool folder_conversion::close_run() {
  open_ = false;
  const file_grid g = run_.grid();
  tell_checks(g, progress_);
  const std::string& base = targets_[run_first_].base;
  progress_.output(base);
  set_missing missing{};
  for (int k = 1; k <= run_.channels().size; ++k)
    missing[static_cast<std::size_t>(k - 1)] = run_.missing(k);
  const channel_list channels = run_.channels();
  if (report(console_, run_.close(), base) == exit_ok) {
    book_set(base, run_files_, g, channels, missing);
    return true;
  }
  fail_run();
  return options_.keep_going;
}

// The files of the run fail with the run's error.
void folder_conversion::fail_run() {
  for (const std::size_t f : run_files_) {
    record_.files[f].state = file_record::failed;
    record_.files[f].message = console_.last_error();
  }
}

void folder_conversion::book_set(const std::string& base,
                                 const std::vector<std::size_t>& files,
                                 const file_grid& grid,
                                 const channel_list& channels,
                                 const set_missing& missing) {
  set_record s;
  bases_.insert(base);
  s.base = base;
  s.files = files;
  s.start = grid.start;
  s.samples = grid.samples;
  s.position = record_.files[files.front()].position;
  for (int k = 1; k <= channels.size; ++k)
    s.missing.emplace_back(channels.channel(k).name,
                           missing[static_cast<std::size_t>(k - 1)]);
  const int index = static_cast<int>(record_.sets.size());
  record_.sets.push_back(std::move(s));
  for (const std::size_t f : files) {
    record_.files[f].state = file_record::converted;
    record_.files[f].data_set = index;
  }
}

int folder_conversion::lost() {
  console_.error(messages::progress_lost);
  return exit_failed;
}

// Books file i as not converted, with the error just told; false when
// the run ends there.
bool folder_conversion::fail(std::size_t i) {
  file_record& f = record_.files[i];
  f.state = file_record::failed;
  if (f.message.empty()) f.message = console_.last_error();
  return options_.keep_going;
}

bool folder_conversion::tells_season() const {
  return options_.repair || console_.quiet || !options_.report.empty();
}

// The exit status, with the files not converted listed when the run
// went on past them, and the season summed up when asked for.
int folder_conversion::status() const {
  std::vector<std::string> failed, reasons;
  std::size_t converted = 0;
  for (const file_record& f : record_.files) {
    if (f.state == file_record::converted) ++converted;
    if (f.state != file_record::failed) continue;
    failed.push_back(f.path);
    reasons.push_back(f.message);
  }
  if (!failed.empty() && options_.keep_going)
    console_.error(messages::not_converted(
        failed, tells_season() ? reasons : std::vector<std::string>{},
        record_.files.size()));
  if (tells_season()) {
    std::int64_t missing = 0;
    for (const set_record& s : record_.sets)
      for (const auto& [name, n] : s.missing) missing += n;
    console_.summary(messages::converted(converted, record_.files.size(),
                                         record_.sets.size(), missing));
  }
  return failed.empty() ? exit_ok : exit_failed;
}
