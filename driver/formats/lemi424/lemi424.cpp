#include "driver/formats/lemi424/lemi424.h"

#include "driver/formats/lemi424/file_plan.h"
#include "driver/formats/lemi424/record_time.h"
#include "driver/formats/lemi424/sample_sink.h"
#include "driver/engine/samples.h"
#include "driver/engine/scan_file.h"

std::string lemi424::record_time::date_text(
    std::string_view y, std::string_view mo, std::string_view d,
    std::string_view h, std::string_view mi, std::string_view s) {
  std::string t;
  t.reserve(y.size() + mo.size() + d.size() + h.size() + mi.size() +
            s.size() + 5);
  t.append(d).append(".").append(mo).append(".").append(y).append(" ");
  t.append(h).append(":").append(mi).append(":").append(s);
  return t;
}

namespace {

using namespace lemi424;

// Whether a quality channel is among the channels: their fields lie
// behind the position, so the scanner must locate every field.
bool has_quality(const channel_list& channels) {
  for (int k = 1; k <= channels.size; ++k)
    if (channels.channel(k).field > first_value + component_rows - 1)
      return true;
  return false;
}

template <class Format>
read_status read_as(std::FILE* file, const channel_list& channels,
                    file_samples& samples, const read_request& request) {
  samples = file_samples(channels.size);
  return scanner::scan_opened(file, samples, request, [&](file_samples& s) {
    return sample_sink<Format>(s, channels, request.repair, request.site_record);
  });
}

// Repairing, any record may give the site: every field is located.
read_status read(const std::string& path, const channel_list& channels,
                 file_samples& samples, const read_request& request) {
  samples = file_samples(channels.size);
  samples.dated_only = request.repair;
  read_status s;
  const scanner::opened_file file = scanner::open_for_scan(path, s);
  if (!file) return s;
  // Decided from the file's start, whatever part of it is read: the
  // layout is the whole file's.
  const layout l = layout_of(file.get(), request.repair);
  const bool all_fields = has_quality(channels) || request.repair;
  if (l == layout::no_gps)
    s = all_fields ? read_as<no_gps_quality_format>(file.get(), channels, samples, request)
                   : read_as<no_gps_format>(file.get(), channels, samples, request);
  else
    s = all_fields ? read_as<quality_format>(file.get(), channels, samples, request)
                   : read_as<format>(file.get(), channels, samples, request);
  if (s != read_status::ok) return s;
  samples.counts.layout = layout_name(l);
  // A site's record without a fix gives way to the first record that has
  // one. Such files are rare and cost a second reading up to that
  // record; every other file is read once.
  if (samples.site != site_of({}) && !samples.site.fixed) {
    site_position fixed;
    if (fixed_site(file.get(), request.begin, request.repair,
                   request.site_record, fixed))
      samples.site = fixed;
  }
  return s;
}

// A data set is named after its first file without the extension.
std::string set_name(std::string_view file_name) {
  return std::string(file_name.substr(0, file_name.size() - 4));
}

channel_list channels(int cmp, bool quality) { return channels_of(cmp, quality); }

}  // namespace

const logger_format lemi424::descriptor = {
    "LEMI-424",
    file_name,
    set_name,
    channels,
    read,
    // The logger's serial number belongs behind "no".
    "LEMI-424 no ",
    {
        "Usage: mtconv /home/survey/LEMI/ /home/survey/qvt/ stn cmp\n"
        "  /home/survey/LEMI/ - input LEMI-424 directory\n"
        "  /home/survey/qvt/ - output QVT directory\n"
        "  stn - station name\n"
        "  cmp - components\n"
        "        0 - Bx, BY, Bz\n"
        "        1 - Bx, BY, Bz, Ex, Ey\n"
        "        2 - Bx, BY, Bz, Ex, Ey, Ex2, Ey2\n"
        "        3 - Bx, BY, Bz, Ex, Ey, Ex2, Ey2, Te,Tf\n",
        "INPUT_DIR is empty: name the LEMI-424 directory",
        "\n  Error opening LEMI-424 txt file \n",
        "LEMI-424 directory open error : ",
        "No LEMI-424 txt files in ",
    },
};
