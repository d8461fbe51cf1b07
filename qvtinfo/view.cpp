// Kept apart from the report code: this is the only file that touches the
// QVT library's channel objects.
#include <cstddef>
#include <utility>

#include "qvt/encoding.h"
#include "qvt/chan.h"
#include "qvt/iqvt.h"
#include "qvt/status.h"
#include "qvtinfo/dataset.h"

namespace qvtinfo {

// Turns a set into a plain dataset: the header fields and one channel_info a channel are copied,
// while the samples stay behind d.read, which fetches them on demand. Index k counts alike in
// d.chans and set.chans. Both forms of d.read hold set by reference, so set must outlive the
// dataset and keep its channels in place.
dataset view(iqvt& set, bool keep_open) {
  dataset d;
  d.path = set.file + iqvt::ext;
  d.site = set.site;
  d.latitude = set.latitude;
  d.longitude = set.longitude;
  d.height = set.height;
  d.comment = set.comment;
  d.date = set.date;
  d.sampling = set.sampling;
  d.length = set.length;
  for (const auto& c : set.chans) {
    channel_info ci;
    ci.number = c->channel;
    ci.name = c->name;
    ci.unit = c->unit;
    ci.code = qvt_enc::name_of(c->code);
    ci.file = c->file;
    ci.offset = c->offset;
    ci.length = c->length;
    ci.rotation = c->rotation;
    ci.comment = c->comment;
    d.chans.push_back(std::move(ci));
  }
  if (keep_open && set.chans.size() <= kept_open) {
    d.read = [&set](std::size_t k, int n, double* v, int start) {
      return set.chans[k]->read(n, v, start);
    };
  } else {
    // With keep_open false or more channels than kept_open, each call reads through a channel
    // object of its own, gone when the call returns.
    d.read = [&set](std::size_t k, int n, double* v, int start) {
      const chan& c = *set.chans[k];
      chan once(c.mode);
      once.file = c.file;
      once.code = c.code;
      once.offset = c.offset;
      once.length = c.length;
      once.scale = c.scale;
      once.sensitivity = c.sensitivity;
      once.base = c.base;
      once.status = qvt_status::not_opened;
      return once.read(n, v, start);
    };
  }
  return d;
}

}  // namespace qvtinfo
