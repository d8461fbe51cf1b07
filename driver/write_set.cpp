// Each channel's grid is built in memory from the records' stored values
// and handed to qvt::write_stored in one block. That writes the same bytes
// as filling the channel with the fill value and then rewriting one sample
// per record (a later record on the same second wins in both), with one
// pass over each data file instead of one positioned write per sample.
#include "driver/write_set.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "driver/lemi424.h"
#include "driver/text.h"
#include "qvt/qvt.h"
#include "qvt/status.h"

namespace {

// The sampling interval of every data set the converter writes.
constexpr std::int64_t sampling_usec = 1000000;

// The fill value, the single 2e38, in its stored form: the channels'
// invalid code.
constexpr std::uint32_t fill_stored = qvt_enc::f4_invalid;

// Ends a data set that cannot be finished: abandoned, its header stays
// empty, the documented sign of a failed conversion.
set_status abandon(qvt& q) {
  q.close(1);
  return set_status::write_failed;
}

}  // namespace

std::string set_base(const std::string& out_dir, const std::string& station,
                     const std::string& name) {
  return out_dir + station + "_" + name.substr(0, name.size() - 4);
}

set_status write_set(const lemi_samples& samples, const set_target& target,
                     set_progress& progress) {
  const std::size_t records = samples.size();
  if (records == 0) return set_status::no_records;

  const DT::date start(samples.time(0));
  const DT::date end(samples.time(records - 1));
  progress.range(start, end);
  if (!start.valid() || !end.valid()) return set_status::invalid_time;
  if (end.usec <= start.usec) return set_status::end_not_after_start;

  const DT::time sampling(sampling_usec);
  progress.sampling(sampling);

  const std::int64_t n64 = (end.usec - start.usec) / sampling_usec + 1;
  if (n64 > std::numeric_limits<std::int32_t>::max())
    return set_status::range_too_long;
  const int n = static_cast<int>(n64);
  if (static_cast<std::size_t>(n) < records) return set_status::beyond_grid;
  progress.samples(n);

  const int channels = target.channels;
  if (channels < 1 || channels > samples.channels())
    return set_status::missing_channels;

  qvt q;
  if (!q.create(target.base)) return set_status::create_failed;
  progress.output(target.base);

  q.date = start;
  q.sampling = sampling;
  q.length = n;
  q.site = target.station;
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

  for (int k = 1; k <= channels; ++k) {
    const lemi424::channel_row& row = lemi424::channel_table[k - 1];
    chan* c = q.add(k, 3, 0);
    if (c == nullptr) return abandon(q);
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
    if (q.write_stored(k, n, values_are_grid ? values : grid.data()) !=
        qvt_status::ok)
      return abandon(q);
  }
  if (q.status > qvt_status::ok) return abandon(q);
  if (!q.close(0)) return set_status::close_failed;
  return set_status::done;
}
