#include "driver/folder_conversion.h"

#include <algorithm>
#include <utility>

#include "driver/read_ahead.h"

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
          options_.sync};
}

int folder_conversion::convert(const std::string& in_dir,
                               const std::vector<listed_file>& listed) {
  files_.clear();
  std::vector<input_file> inputs;
  for (const listed_file& f : listed) {
    files_.push_back({in_dir + f.name, target(f)});
    inputs.push_back({files_.back().path, f.format, files_.back().target.channels});
  }
  failed_.assign(files_.size(), false);
  read_ahead reader(std::move(inputs), options_.keep_going);
  for (std::size_t i = 0; i < files_.size(); ++i) {
    converting_ = files_[i].path;
    file_samples samples(files_[i].target.channels.size);
    const read_status read = reader.next(samples);
    const file_grid grid =
        read == read_status::ok ? grid_of(samples) : file_grid{};
    const bool good = read == read_status::ok && grid.status == set_status::done;
    // A run ends before the progress of a file that does not join it;
    // a failed file ends it too unless the run goes on past failures.
    if (open_ && !(good && can_join(i, grid)) &&
        (good || !options_.keep_going) && !close_run())
      return status();
    console_.progress(messages::reading(files_[i].path));
    if (read != read_status::ok) {
      console_.error(files_[i].target.format->texts.unreadable_file);
      if (!fail(i)) return status();
      continue;
    }
    console_.progress(messages::read_done);
    const bool converted = options_.runs ? add_to_run(i, samples, grid)
                                         : convert_alone(i, samples);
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

// A file joins the open run when it is of the run's format and its grid
// follows the run's closely enough.
bool folder_conversion::can_join(std::size_t i, const file_grid& grid) const {
  return files_[i].target.format == files_[run_first_].target.format &&
         run_.can_take(grid, options_.max_gap.usec);
}

// Two listed names can give one data set ("x.TXT", "x.txt"): the later
// file fails before it touches the earlier one's data set. Only data sets
// that were written count: a file that failed left nothing to protect.
bool folder_conversion::claim(const std::string& base) {
  if (bases_.contains(base)) {
    report(console_, set_status::already_written, base);
    return false;
  }
  return true;
}

bool folder_conversion::convert_alone(std::size_t i,
                                      const file_samples& samples) {
  const set_target& t = files_[i].target;
  if (!claim(t.base)) return false;
  if (report(console_, write_file_set(samples, t, progress_), t.base) !=
      exit_ok)
    return false;
  bases_.insert(t.base);
  return true;
}

// The file joins the open run, or starts one.
bool folder_conversion::add_to_run(std::size_t i, const file_samples& samples,
                                   const file_grid& grid) {
  if (grid.status != set_status::done) {
    tell_checks(grid, progress_);
    report(console_, grid.status, "");
    return false;
  }
  if (!open_) {
    const set_target& t = files_[i].target;
    if (!claim(t.base)) return false;
    if (const set_status s = run_.create(t, samples, grid);
        s != set_status::done) {
      tell_checks(grid, progress_);
      report(console_, s, t.base);
      return false;
    }
    open_ = true;
    run_first_ = i;
    run_files_.clear();
  }
  run_files_.push_back(i);
  if (const set_status s = run_.append(samples, grid); s != set_status::done) {
    // The whole run is abandoned: none of its files is converted.
    file_grid g = run_.grid();
    g.end = grid.end;
    g.samples =
        static_cast<int>((grid.end.usec - g.start.usec) / sampling_usec + 1);
    tell_checks(g, progress_);
    const std::string& base = files_[run_first_].target.base;
    progress_.output(base);
    report(console_, s, base);
    open_ = false;
    for (const std::size_t f : run_files_) failed_[f] = true;
    return false;
  }
  return true;
}

// Writes the open run's header and tells its range; false when the run
// ends there.
bool folder_conversion::close_run() {
  open_ = false;
  tell_checks(run_.grid(), progress_);
  const std::string& base = files_[run_first_].target.base;
  progress_.output(base);
  if (report(console_, run_.close(), base) == exit_ok) {
    bases_.insert(base);
    return true;
  }
  for (const std::size_t f : run_files_) failed_[f] = true;
  return options_.keep_going;
}

int folder_conversion::lost() {
  console_.error(messages::progress_lost);
  return exit_failed;
}

// Books file i as not converted; false when the run ends there.
bool folder_conversion::fail(std::size_t i) {
  failed_[i] = true;
  return options_.keep_going;
}

// The exit status, with the files not converted listed when the run
// went on past them.
int folder_conversion::status() const {
  std::vector<std::string> failed;
  for (std::size_t i = 0; i < files_.size(); ++i)
    if (failed_[i]) failed.push_back(files_[i].path);
  if (failed.empty()) return exit_ok;
  if (options_.keep_going)
    console_.error(messages::not_converted(failed, files_.size()));
  return exit_failed;
}
