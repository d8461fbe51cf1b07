#include "qvt/iqvt.h"

#include <cstddef>

#include "qvt/header_keys.h"
#include "qvt/status.h"

const char* const iqvt::ext = ".qvt";
const char* const iqvt::qvt_type_id[2] = {"#qvtTXT0", "#qvtBZ20"};

// A new object is closed: status closed, the unset date and a zero sampling
// interval, as the member initialisers give them.
iqvt::iqvt() = default;

iqvt::~iqvt() { clear_chans(); }

void iqvt::init() {
  length = 0;
  version = 100;
  comment.clear();
  static constexpr int y2000[7] = {1, 1, 2000, 0, 0, 0, 0};
  date.setnc(y2000);
  sampling = DT::time{1000000};
  site.clear();
  latitude.clear();
  longitude.clear();
  height.clear();
  status = qvt_status::defaults;
}

void iqvt::init(const std::string& path, const iqvt& tmpl, bool copy_chans) {
  qvt_keys::copy_from_template(*this, tmpl, qvt_keys::info);
  file = path;
  if (copy_chans && &tmpl != this)
    for (const auto& c : tmpl.chans)
      chans.push_back(std::make_unique<chan>(file, *c, mode, c->channel));
  status = qvt_status::ok;
}

void iqvt::qvtfile(const std::string& path) {
  file = path;
  const std::size_t n = path.size();
  if (n < 5) return;
  for (std::size_t i = 0; i < 4; ++i) {
    // ASCII case folding: the global locale must not change which paths
    // count as headers.
    char ch = path[n - 4 + i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch != ext[i]) return;
  }
  file.resize(n - 4);
}

void iqvt::clear_chans() {
  // Last added first: a channel's data file is closed as it goes.
  while (!chans.empty()) chans.pop_back();
  status = qvt_status::closed;
}

void iqvt::close() { clear_chans(); }

chan* iqvt::find(int channel) const {
  for (auto it = chans.rbegin(); it != chans.rend(); ++it)
    if ((*it)->channel == channel) return it->get();
  return nullptr;
}
