#include "driver/formats/lemi424/lemi424.h"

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
read_status read_as(const std::string& path, const channel_list& channels,
                    file_samples& samples, const read_request& request) {
  samples = file_samples(channels.size);
  return scanner::scan_file(path, samples, request, [&](file_samples& s) {
    return sample_sink<Format>(s, channels, request.repair, request.site_record);
  });
}

// Repairing, any record may give the site: every field is located.
read_status read(const std::string& path, const channel_list& channels,
                 file_samples& samples, const read_request& request) {
  return has_quality(channels) || request.repair
             ? read_as<quality_format>(path, channels, samples, request)
             : read_as<format>(path, channels, samples, request);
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
