// The output pass. The records are placed on a one-second grid that runs
// from the first record's time to the last record's; grid seconds that no
// record reaches keep the fill value, which the channel stores as its
// invalid code, so gaps in the logger's stream become missing samples.
//
// Each channel's grid is built in memory and handed to qvt::write in one
// block. That writes the same bytes as filling the channel with the fill
// value and then rewriting one sample per record (a later record on the
// same second wins in both), with one pass over each data file instead of
// one positioned write per sample.
#include "driver/output.h"

#include <cstdint>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "driver/record_time.h"
#include "driver/text.h"
#include "dts/date.h"
#include "dts/span.h"
#include "qvt/qvt.h"

namespace {

// The sampling interval of every data set the converter writes.
constexpr std::int64_t sampling_usec = 1000000;

// The single 2e38 widened to double: the channels store any value of 1.5e38
// or more as their invalid code.
constexpr double fill_value = static_cast<double>(2e38f);

// Channels per components option 0..3.
constexpr int ch_n[4] = {3, 5, 7, 9};

struct channel_row {
  const char* name;
  const char* unit;
  const std::vector<double> lemi_columns::*column;
};

// Channel k is row k - 1. Te and Tf come last although the record holds
// them before the electric fields.
constexpr channel_row channel_table[9] = {
    {"Bx", "nT", &lemi_columns::bx},      {"By", "nT", &lemi_columns::by},
    {"Bz", "nT", &lemi_columns::bz},      {"Ex", "mV/km", &lemi_columns::ex},
    {"Ey", "mV/km", &lemi_columns::ey},   {"Ex2", "mV/km", &lemi_columns::ex2},
    {"Ey2", "mV/km", &lemi_columns::ey2}, {"Te", "deg", &lemi_columns::te},
    {"Tf", "deg", &lemi_columns::tf},
};

std::int64_t time_of(const lemi_columns& c, std::size_t i) {
  return record_time::of(c.year[i], c.month[i], c.day[i], c.hour[i],
                         c.minute[i], c.second[i]);
}

// time_of for the records in order, with the day number kept while the
// date fields repeat (a whole day, in a logger's file).
class record_clock {
 public:
  explicit record_clock(const lemi_columns& c) : c_(c) {}

  std::int64_t operator()(std::size_t i) {
    const std::uint32_t y = c_.year.key(i), mo = c_.month.key(i),
                        d = c_.day.key(i);
    if (y != y_ || mo != mo_ || d != d_ || !known_) {
      day_ = record_time::plain_day(c_.year[i], c_.month[i], c_.day[i]);
      if (day_ < 0) {
        known_ = false;
        return time_of(c_, i);
      }
      y_ = y;
      mo_ = mo;
      d_ = d;
      known_ = true;
    }
    return record_time::of_day(day_, c_.year[i], c_.month[i], c_.day[i],
                               c_.hour[i], c_.minute[i], c_.second[i]);
  }

 private:
  const lemi_columns& c_;
  std::uint32_t y_ = 0, mo_ = 0, d_ = 0;
  std::int64_t day_ = -1;
  bool known_ = false;
};

// Errors go to standard error; std::cerr is tied to std::cout, so the
// progress written before appears first.
int fail(const std::string& message) {
  std::cerr << message;
  return 1;
}

}  // namespace

int write_set(const lemi_columns& cols, const std::string& out_dir,
              const std::string& station, int cmp, const std::string& name) {
  const std::size_t records = cols.size();
  if (records == 0) return fail("No valid records!\n");

  const DT::date start(time_of(cols, 0));
  const DT::date end(time_of(cols, records - 1));
  std::cerr << "--- Start time : " << start.getstr(3)
            << "\n--- End time: " << end.getstr(3) << "\n";
  if (!start.valid() || !end.valid())
    return fail("Invalid start or end time!\n");
  if (end.usec <= start.usec) return fail("End time <= start time!\n");

  const DT::time sampling(sampling_usec);
  std::cout << "Sampling: " << sampling.get() << std::endl;

  const std::int64_t n64 = (end.usec - start.usec) / sampling_usec + 1;
  if (n64 > std::numeric_limits<std::int32_t>::max())
    return fail("Time range too long!\n");
  const int n = static_cast<int>(n64);
  if (static_cast<std::size_t>(n) < records)
    return fail("The number of samples > than EndTime-StartTime\n");
  std::cout << "Number of samples: " << n << std::endl;

  const std::string base =
      out_dir + station + "_" + name.substr(0, name.size() - 4);
  qvt q;
  if (!q.create(base)) return fail("QVT create error : " + base + "\n");
  std::cout << "Output: " << base << std::endl;

  q.date = start;
  q.sampling = sampling;
  q.length = n;
  q.site = station;
  q.latitude = merges(cols.position[1], cols.position[2]);
  q.longitude = merges(cols.position[3], cols.position[4]);
  q.height = cols.position[0];
  q.comment = "LEMI-424 no ";

  // Grid index of every record, -1 for one outside the range (an invalid
  // time has a negative count and falls before any valid start).
  std::vector<std::int32_t> slot(records);
  record_clock clock(cols);
  for (std::size_t i = 0; i < records; ++i) {
    const std::int64_t t = i == 0 ? start.usec
                           : i == records - 1 ? end.usec
                                              : clock(i);
    slot[i] = t < start.usec || t > end.usec
                  ? -1
                  : static_cast<std::int32_t>((t - start.usec) / sampling_usec);
  }

  // A file with one record for each second of its range, in order, puts
  // record i on grid second i: its columns are the grids as they are.
  bool columns_are_grid = records == static_cast<std::size_t>(n);
  for (std::size_t i = 0; columns_are_grid && i < records; ++i)
    columns_are_grid = slot[i] == static_cast<std::int32_t>(i);

  std::vector<double> grid;
  if (!columns_are_grid) grid.resize(static_cast<std::size_t>(n));
  for (int k = 1; k <= ch_n[cmp]; ++k) {
    const channel_row& row = channel_table[k - 1];
    chan* c = q.add(k, 3, 0);
    if (c == nullptr) break;  // cannot happen: numbers are unique
    c->name = row.name;
    c->unit = row.unit;

    const std::vector<double>& values = cols.*row.column;
    if (!columns_are_grid) {
      grid.assign(grid.size(), fill_value);
      for (std::size_t i = 0; i < records; ++i)
        if (slot[i] >= 0) grid[static_cast<std::size_t>(slot[i])] = values[i];
    }
    if (q.write(k, n, columns_are_grid ? values.data() : grid.data()) != 0) {
      q.close(1);  // abandoned: the header stays empty
      return fail("Data writing error\n");
    }
  }
  if (q.status > 0) {
    q.close(1);
    return fail("Data writing error\n");
  }
  if (!q.close(0)) return fail("QVT close error : " + base + "\n");
  std::cout << "Done!" << std::endl;
  return 0;
}
