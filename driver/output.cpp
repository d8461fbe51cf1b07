// The output pass. The records are placed on a one-second grid that runs
// from the first record's time to the last record's; grid seconds that no
// record reaches keep the fill value, which the channel stores as its
// invalid code, so gaps in the logger's stream become missing samples.
//
// Each channel's grid is built in memory from the records' stored values
// and handed to qvt::write_stored in one block. That writes the same bytes
// as filling the channel with the fill value and then rewriting one sample
// per record (a later record on the same second wins in both), with one
// pass over each data file instead of one positioned write per sample.
#include "driver/output.h"

#include <cstdint>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/samples.h"
#include "driver/text.h"
#include "dts/date.h"
#include "dts/span.h"
#include "qvt/qvt.h"

namespace {

// The sampling interval of every data set the converter writes.
constexpr std::int64_t sampling_usec = 1000000;

// The fill value, the single 2e38, in its stored form: the channels'
// invalid code.
constexpr std::uint32_t fill_stored = qvt_enc::f4_invalid;

// Errors go to standard error; std::cerr is tied to std::cout, so the
// progress written before appears first. Progress lines are not flushed
// one by one: on a terminal each line shows as it is written, and into a
// pipe or file they go out together.
int fail(const std::string& message) {
  std::cerr << message;
  return 1;
}

}  // namespace

int write_set(const lemi_columns& cols, const std::string& out_dir,
              const std::string& station, int cmp, const std::string& name) {
  return write_set(to_samples(cols, channels_of_option[cmp]), out_dir,
                   station, cmp, name);
}

int write_set(const lemi_samples& samples, const std::string& out_dir,
              const std::string& station, int cmp, const std::string& name) {
  const std::size_t records = samples.size();
  if (records == 0) return fail("No valid records!\n");

  const DT::date start(samples.time(0));
  const DT::date end(samples.time(records - 1));
  // One text: standard error is unbuffered, each piece would be a write.
  std::cerr << "--- Start time : " + start.getstr(3) + "\n--- End time: " +
                   end.getstr(3) + "\n";
  if (!start.valid() || !end.valid())
    return fail("Invalid start or end time!\n");
  if (end.usec <= start.usec) return fail("End time <= start time!\n");

  const DT::time sampling(sampling_usec);
  std::cout << "Sampling: " << sampling.get() << "\n";

  const std::int64_t n64 = (end.usec - start.usec) / sampling_usec + 1;
  if (n64 > std::numeric_limits<std::int32_t>::max())
    return fail("Time range too long!\n");
  const int n = static_cast<int>(n64);
  if (static_cast<std::size_t>(n) < records)
    return fail("The number of samples > than EndTime-StartTime\n");
  std::cout << "Number of samples: " << n << "\n";

  const std::string base =
      out_dir + station + "_" + name.substr(0, name.size() - 4);
  qvt q;
  if (!q.create(base)) return fail("QVT create error : " + base + "\n");
  std::cout << "Output: " << base << "\n";

  q.date = start;
  q.sampling = sampling;
  q.length = n;
  q.site = station;
  q.latitude = merges(samples.position[1], samples.position[2]);
  q.longitude = merges(samples.position[3], samples.position[4]);
  q.height = samples.position[0];
  q.comment = "LEMI-424 no ";

  // A file with one record for each second of its range, in order, puts
  // record i on grid second i: its stored values are the grids as they are.
  const bool values_are_grid =
      samples.one_per_second() && records == static_cast<std::size_t>(n);
  // Otherwise the grid index of every record, -1 for one outside the
  // range (an invalid time has a negative count and falls before any
  // valid start).
  std::vector<std::int32_t> slot;
  std::vector<std::uint32_t> grid;
  if (!values_are_grid) {
    slot.resize(records);
    for (std::size_t i = 0; i < records; ++i) {
      const std::int64_t t = samples.time(i);
      slot[i] = t < start.usec || t > end.usec
                    ? -1
                    : static_cast<std::int32_t>((t - start.usec) / sampling_usec);
    }
    grid.resize(static_cast<std::size_t>(n));
  }

  const int channels = channels_of_option[cmp];
  if (samples.channels() < channels)
    throw std::invalid_argument("write_set: samples without the channels");
  for (int k = 1; k <= channels; ++k) {
    const channel_row& row = channel_table[k - 1];
    chan* c = q.add(k, 3, 0);
    if (c == nullptr) break;  // cannot happen: numbers are unique
    c->name = row.name;
    c->unit = row.unit;

    // The stored values are f4 with base 0 and factor 1: the channel's
    // own encoding, as add made it.
    const std::uint32_t* values = samples.stored(k);
    if (!values_are_grid) {
      grid.assign(grid.size(), fill_stored);
      for (std::size_t i = 0; i < records; ++i)
        if (slot[i] >= 0) grid[static_cast<std::size_t>(slot[i])] = values[i];
    }
    if (q.write_stored(k, n, values_are_grid ? values : grid.data()) != 0) {
      q.close(1);  // abandoned: the header stays empty
      return fail("Data writing error\n");
    }
  }
  if (q.status > 0) {
    q.close(1);
    return fail("Data writing error\n");
  }
  if (!q.close(0)) return fail("QVT close error : " + base + "\n");
  std::cout << "Done!\n";
  return 0;
}
