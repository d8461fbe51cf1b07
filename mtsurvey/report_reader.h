// mtconv's report read back (driver/records/report.h): the run's account and the
// record of its files and data sets, as report_json was given them, by
// the keys it wrote them under (report_key).
//
//   const std::optional<station_report> r = parse_report(text);
//   r->about.exit_status;            // 0
//   r->record.sets[0].missing.size();   // the data set's channels
//
// The times of the files are not read back, nor those of the data sets
// but as text: no reader asks for them as dates. A value of a kind the writer does not write there (a report
// edited by hand) leaves its field at its default and the report not
// `as_written`, which no survey takes for a finished conversion.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/records/conversion_record.h"
#include "driver/records/report.h"

struct station_report {
  report_about about;
  conversion_record record;
  // Each data set's start as the report writes it ("" for null), for a
  // data set kept by a later conversion.
  std::vector<std::string> set_starts;
  bool as_written = true;
};

// Nothing when `text` is not one JSON object.
std::optional<station_report> parse_report(std::string_view text);
