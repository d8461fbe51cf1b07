// The output pass: one file's samples, or the samples of consecutive
// files, become one QVT data set on their grid (driver/engine/grid.h).
//
//   console_progress progress(console);               // driver/conversion/messages.h
//   const set_target t{out_dir + "S01_201905051200", "S01",
//                      &lemi424::descriptor, channels};
//   if (write_file_set(samples, t, progress) != set_status::done) ...;
//
// A run of files is written file by file (set_writer): each file's grid
// at its offset from the run's start, the seconds between files invalid,
// so the memory held is one file's, never the run's.
//
// The pass prints nothing itself: it tells `progress` what it has found
// and returns how it ended; the console words both.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/engine/format.h"
#include "driver/engine/grid.h"
#include "driver/engine/samples.h"
#include "driver/engine/set_status.h"
#include "driver/output/grid_placement.h"
#include "driver/records/station_sheet.h"
#include "dts/date.h"

class qvt;
namespace qvt_path {
class folder_listing;
}

// Where a data set goes and what it holds.
struct set_target {
  std::string base;     // path and name without extension
  std::string station;  // the header's site
  const logger_format* format;  // the header's comment
  channel_list channels;
  // The channel files, then the header and its folder, are on the device
  // before the data set counts as done: a power loss right after leaves
  // it whole.
  bool sync = false;
  // The station's row of the sheet, for the header; null without one.
  const station_metadata* metadata = nullptr;
  // The output folder as listed at the run's start: the data set's files
  // are looked up there. Null: each is asked of the file system.
  const qvt_path::folder_listing* listing = nullptr;
};

// The data file of the target's channel k (1..), as the data set names it.
std::string channel_path(const set_target& target, int k);
// Whether the target's listing had none of its data set's files (the
// header and a file a channel): false without a listing.
bool set_is_new(const set_target& target);
// Removes the data set's header, channel and response files, whatever
// they hold.
void remove_set(const set_target& target);

// Each channel's invalid samples in a data set, channel k at k - 1.
using set_missing = std::array<std::int64_t, max_channels>;

// A data set written file by file. As a channel_sink it appends to the
// channel files in order (driver/output/grid_placement.h); a failure
// abandons the data set.
class set_writer final : public channel_sink {
 public:
  set_writer();
  ~set_writer();  // abandons a data set that was not closed
  set_writer(const set_writer&) = delete;
  set_writer& operator=(const set_writer&) = delete;

  // How a data set that is there (not new in the target's listing) is
  // written over: aside, its channel files written beside it and put in
  // their places at close, so that a run killed meanwhile leaves the old
  // data set whole; or in place, for a caller whose channel files are
  // whole before it creates (driver/output/streamed_set.h); or compared
  // only, nothing written: every step fails at the first file that
  // writing would change (file_set_unchanged).
  enum class over { aside, in_place, compared };

  // Creates the data set of `target`, which starts with the file whose
  // samples are `first` (its header values: start and position) and whose
  // grid is `grid` (done). Nothing is written yet.
  set_status create(const set_target& target, const file_samples& first,
                    const file_grid& grid, over how = over::aside);
  // Whether a file of grid `grid` (done) may follow the data set's last:
  // its first record later than the last one's by at most `max_gap`, a
  // whole number of seconds after the start, and the total within the
  // limits of a channel.
  bool can_take(const file_grid& grid, std::int64_t max_gap_usec) const;
  // Writes the file's grid at its offset, behind invalid samples for the
  // seconds since the last file. A failure abandons the data set.
  set_status append(const file_samples& samples, const file_grid& grid);
  // The same for a file whose grid is already written out, channel k's
  // in the data file `files[k - 1]` (a file converted on its own), with
  // `missing` its invalid samples.
  set_status append_files(const file_grid& grid, const std::vector<std::string>& files,
                          const set_missing& missing);
  // A file's grid written straight into the channel files while it is
  // read (driver/output/streamed_set.h): open_files makes every channel's data
  // file, for other handles to write into; put, fill and append_written
  // then put each channel's samples in order, the last counting those
  // another handle wrote at their place; book_streamed
  // takes the file's grid and invalid samples. A failure abandons the
  // data set.
  set_status open_files();
  // Writes out what the channel files hold buffered, so that another
  // handle may change them at a place already written.
  bool flush_files();
  // Channel k's data file made whole elsewhere and put at its path: its
  // n samples counted, the file not opened.
  bool book_whole(int k, std::int64_t n);
  bool put(int k, std::int64_t n, const std::uint32_t* values) override;
  bool append_written(int k, std::int64_t n);
  void book_streamed(const file_grid& grid, const std::array<std::int64_t, max_channels>& missing);
  // The whole data set's grid so far: the first file's start, the last
  // file's end, the grid seconds of both and all between.
  file_grid grid() const;
  // Writes the header; a failure before it abandons the data set.
  set_status close();
  // Leaves the data set with its empty header, the sign of a failed
  // conversion.
  void abandon();
  // The invalid samples written so far to channel k (1..): the seconds no
  // record reached and the values that were none.
  std::int64_t missing(int k) const {
    return missing_[static_cast<std::size_t>(k - 1)];
  }
  const channel_list& channels() const { return channels_; }

 private:
  // The data set written aside (over::aside), made whole at close.
  struct aside_set;
  // False when the data set over one that is there cannot be written
  // aside: it is then written in place, as ever.
  bool create_aside(const set_target& target, const file_samples& first,
                    const file_grid& grid, set_status& status);
  set_status close_aside();
  // From the first sample that differs from the old data set's on: the
  // channel files aside, what was compared copied there first.
  static bool start_aside(aside_set& a);
  static bool same_as_old(aside_set& a, int k, int n, const std::uint32_t* values);
  bool writing() const { return q_ != nullptr || aside_ != nullptr; }
  // Appends n stored samples to channel k; a failure leaves the data set
  // to be abandoned.
  bool put_block(int k, int n, const std::uint32_t* values);

  std::unique_ptr<qvt> q_;
  bool compared_only_ = false;  // over::compared
  set_target target_{};  // the data set written in place
  std::unique_ptr<aside_set> aside_;
  channel_list channels_;
  DT::date start_, end_;
  std::int64_t written_ = 0;  // grid seconds written
  std::array<std::int64_t, max_channels> missing_{};
};


class aside_files;
// A data set's channel files written aside (whole, on the device when
// the target syncs) put in the place of the data set that is there, so
// that at no moment does the folder hold one that reads as neither the
// old nor the new: the header, naming the files aside, takes the old
// one's place in one rename; each channel file then gets its own name as
// a second link, the header is written again naming those, and the files
// aside go.
set_status put_in_place(const set_target& target, const site_position& site,
                        const file_grid& grid, aside_files& aside);
// Whether keep_channels would leave the data set as it is: its header
// the text it would write, each response file as it would be, nothing
// to sync.
bool kept_as_it_is(const set_target& target, const site_position& site,
                   const file_grid& grid);
// The data set whose channel files are already the new one's: only its
// header, when it differs, is written anew, in one rename.
set_status keep_channels(const set_target& target, const site_position& site,
                         const file_grid& grid);

// The grid seconds of the data set `base` of `channels` channels, as its
// channel files hold them, that are invalid on at least one channel;
// nothing when a file cannot be read.
std::optional<std::int64_t> missing_seconds(const std::string& base, int channels);

// Whether write_file_set would leave the data set there as it is, every
// file of it (channel files, header, responses) the same and nothing to
// sync, without writing anything: then `progress` and `missing` are what
// writing tells and counts. False when a file would change, or when the
// grid or the channels make no data set (writing tells why).
bool file_set_unchanged(const file_samples& samples, const file_grid& grid,
                        const set_target& target, set_progress& progress,
                        set_missing* missing);

// One file's data set: its checks, told to `progress`, then create,
// append and close.
set_status write_file_set(const file_samples& samples, const set_target& target,
                          set_progress& progress);
// The same on the file's grid as found (grid_of, or repaired_grid_of);
// `missing`, when given, gets its channels' invalid samples.
set_status write_file_set(const file_samples& samples, const file_grid& grid,
                          const set_target& target, set_progress& progress,
                          set_missing* missing);
