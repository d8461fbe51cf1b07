// What runs ended outright (kill -9, a power cut) left of the files they
// write aside, each named after the process that wrote it: removed by a
// later run once that process is gone. The file of a process that is
// still there is never touched, whoever's it is; nor, in an output
// folder, one whose data set another run claims (driver/output/
// set_claims.h): a run on another machine is no process of this one.
//
//   remove_stale_report_partials("/out/report.json");  // report.json.PID.partial
//   qvt_path::folder_listing out;
//   remove_stale_set_partials("/out/", out);   // BASE.K.PID.partial, BASE.qvt.PID.partial,
//                                              // BASE.K.rsp.PID.partial, .mtconv.PID/
#pragma once

#include <string>

namespace qvt_path {
class folder_listing;
}

// The report's temporary files of runs that are gone, beside `report`.
void remove_stale_report_partials(const std::string& report);
// The channel, response and header files aside of runs that are gone, in the
// output folder `out_dir` (ending in the separator), whatever station's,
// and their folders aside (.mtconv.PID/) with what is in them. The folder
// is listed once for it, into `listing`: the listing a conversion into it
// starts from. What this removes is never a data set's own file (those
// names end in .partial), so the listing answers for those as it is.
void remove_stale_set_partials(const std::string& out_dir,
                               qvt_path::folder_listing& listing);
