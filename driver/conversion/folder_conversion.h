// The conversion of one input folder's listed files, one after the other,
// as the options ask: each file's data set, or the data sets of runs of
// consecutive files; stopping at the first file that cannot be converted,
// or going on past it and listing the files not converted at the end.
//
//   console c(std::cout, std::cerr);
//   std::string converting;     // the file being converted, for a failure
//   folder_conversion f(c, options, "/out/", "S01", 3, converting);
//   const int status = f.convert("/data/", files);   // exit status
//   f.record().files[0].state;                       // what became of it
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "driver/conversion/options.h"
#include "driver/records/conversion_record.h"
#include "driver/output/file_outcome.h"
#include "driver/engine/files.h"
#include "driver/conversion/messages.h"
#include "driver/engine/read_ahead.h"
#include "driver/output/set_claims.h"
#include "driver/output/set_writer.h"
#include "driver/output/streamed_set.h"
#include "driver/engine/thread_budget.h"
#include "qvt/file_kind.h"

class folder_conversion {
 public:
  // `converting` is kept the path of the file being converted while
  // convert() runs, so that a failure that ends the run can name it.
  folder_conversion(console& c, const conversion_options& o,
                    std::string out_dir, std::string station, int components,
                    std::string& converting);

  // Converts `files` of the folder `in_dir`; returns the exit status.
  int convert(const std::string& in_dir, const std::vector<listed_file>& files);
  // The same from `out_listed`, the output folder as it was listed just
  // before (remove_stale_set_partials lists it): it is not listed again.
  int convert(const std::string& in_dir, const std::vector<listed_file>& files,
              qvt_path::folder_listing out_listed);

  // What became of each file and which data sets were written.
  const conversion_record& record() const { return record_; }

 private:
  set_target target(const listed_file& f) const;
  bool claim_all();
  // The listed files converted once their inputs are set up and claimed.
  int convert_files(const std::vector<input_file>& inputs);
  // Whether file i's data set, a name no other file gives, may be written
  // on the thread that read the file, ahead of the files before it
  // (written_ahead).
  bool writes_ahead(std::size_t i) const;
  // False, with nothing done, when it may not (the caller converts it).
  bool write_ahead(std::size_t i, file_samples& samples);
  // The same for a large file, before it is read: streamed into its data
  // set on the reader's thread, its samples never held whole. False when
  // it is not to be streamed (it is then read and written ahead).
  bool stream_ahead(std::size_t i, thread_budget& threads);
  // Tells all of file i that converting it on this thread tells, however
  // its data set was written; false when it was not converted.
  bool tell(std::size_t i, const file_outcome& o);
  // Its data set's part of that: the checks, the name and how it ended.
  bool tell_set(std::size_t i, const file_outcome& o);
  // Removes the data sets written ahead of a file at which the run ended,
  // that nothing was told of.
  void drop_written_ahead();
  void note_read(std::size_t i, const file_samples& samples,
                 const file_grid& grid);
  void note_read(std::size_t i, std::size_t records, std::size_t bad_values,
                 const read_counts& counts, const site_position& site,
                 const file_grid& grid);
  // Converts file i streamed (driver/output/streamed_set.h) into `o`; false when
  // it is to be converted whole. Its parts are the turns of `threads`
  // free then.
  bool convert_streamed(std::size_t i, thread_budget& threads,
                        stream_outcome& o);
  // A large file of a run converted on its own, streamed, into a folder
  // aside (OUTPUT_DIR/.mtconv.PID/), so that the run takes in its grid
  // from the channel files there and never holds its samples: what its
  // conversion found, the files, and their removal on a signal.
  struct run_piece {
    stream_outcome outcome;
    std::vector<std::string> files;  // the header, then a channel file each
    std::vector<int> slots;
  };
  // False when the file is to be read whole (a folder aside that cannot
  // be made, a data set there that cannot be written).
  bool stream_for_run(std::size_t i, thread_budget& threads, run_piece& piece);
  static void drop_piece(run_piece& piece);
  bool claim(std::size_t i, const std::string& base);
  bool convert_alone(std::size_t i, const file_samples& samples,
                     const file_grid& grid);
  // File i joins the open run or starts one: its samples, or the grid
  // of a piece converted on its own.
  bool add_to_run(std::size_t i, const file_samples* samples, const run_piece* piece,
                  const file_grid& grid);
  bool can_join(std::size_t i, const file_grid& grid) const;
  bool close_run();
  void book_set(const std::string& base, const std::vector<std::size_t>& files,
                const file_grid& grid, const channel_list& channels,
                const set_missing& missing);
  void fail_run();
  int lost();
  bool fail(std::size_t i);
  int status() const;
  // The closing lines give each file's reason and sum the season up.
  bool tells_season() const;

  console& console_;
  const conversion_options options_;
  const std::string out_dir_, station_;
  const int components_;
  std::string& converting_;
  console_progress progress_;

  std::vector<set_target> targets_;
  // A file's data set written ahead on its reader's thread, while the
  // data sets of the files before it are: what converting it here would
  // have found and done, to be told in the files' order. Only a file of
  // its own data set (not a run, not a name another file gives) is
  // written ahead, and when the run would stop at a file that fails, only
  // into a data set that is new: one of a file behind the failure is then
  // removed again, as if never begun.
  struct written_ahead {
    bool may = false;      // writes_ahead()
    // Otherwise, told ahead only when converting it would leave its data
    // set as it is (file_set_unchanged).
    bool compare = false;
    bool written = false;  // done, as the outcome's status says
    bool told = false;
    bool fresh = false;    // none of its files was there
    file_outcome outcome;
  };
  std::vector<written_ahead> ahead_;
  conversion_record record_;
  set_writer run_;
  bool open_ = false;  // run_ holds a run
  std::size_t run_first_ = 0;
  std::vector<std::size_t> run_files_;
  std::set<std::string> bases_;  // data sets written in this run
  set_claims claims_;  // held until the conversion is destroyed
  // The output folder as it was when the run began: one listing in place
  // of a look at every file a data set writes.
  qvt_path::folder_listing out_listing_;
  // The folder aside of the run's pieces, made when the first is.
  std::string piece_dir_;
  int piece_dir_slot_ = -1;
  unsigned readers_ = 0;  // files read ahead side by side at most
  qvt_path::folder_listing piece_listing_;
};
