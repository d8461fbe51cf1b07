// A station's row of the sheet (driver/records/station_sheet.h) put into the
// header of a data set being written: the comment's first line is the
// format's comment with the logger's serial behind it, a line
// "name: value" follows for each general column; each channel takes its
// azimuth as its rotation and its lines as its comment, the line of its
// response naming the data set's copy (BASE.K.rsp, the name alone).
//
//   LEMI-424 no 1024
//   survey: Carpathians 2019
//   operator: O. Kovalenko
//
//   dipole_length: 100
//   response: S01_201905051300.4.rsp
//
// The lines are joined by line feeds, with none after the last: the
// header keeps a comment byte for byte ("comment*"), so a reader splits
// it back at the line feeds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "driver/engine/format.h"
#include "driver/engine/samples.h"
#include "driver/records/conversion_record.h"
#include "driver/records/station_sheet.h"

class qvt;

std::string header_comment(std::string_view format_comment,
                           const station_metadata& m);
// `response`: the name its line "response: " gives.
std::string channel_comment(const station_metadata::channel_values& v,
                            std::string_view response = {});

// The response file of the channel numbered k of the data set at `base`:
// BASE.K.rsp.
std::string response_path(std::string_view base, int k);
// The response the row gives the channel of that name; null for none.
const response_table* channel_response(const station_metadata* m, std::string_view name);

// The position a data set's header gives, and where it comes from: the
// site's when a record with a GPS fix gave it; else the sheet's, when the
// row gives one; else the site's as it is (a record's without a fix, or
// the texts of no position).
site_position header_position(const site_position& site,
                              const station_metadata* m,
                              position_source& from);

// Sets the comment of q and the rotation and comment of each channel of q
// the row names (by channel name, case aside); the others stay as they are.
// A channel's response line names responses[k - 1] for channel number k
// (a path: its name part), or the data set's own response file when
// `responses` is empty.
void fill_metadata(qvt& q, std::string_view format_comment,
                   const station_metadata& m,
                   const std::vector<std::string>& responses = {});

// The channel names of every format: all a sheet's column may name
// (`known`: components option 3, the most, and the quality channels), and
// those a conversion with these options writes.
void sheet_channel_names(format_table formats, int components, bool quality,
                         std::vector<std::string>& known,
                         std::vector<std::string>& written);
