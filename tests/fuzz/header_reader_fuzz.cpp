// Fuzz target: the header reader on any text after the magic.
//
// Beyond not crashing, leaking or hitting undefined behaviour, it checks
// what the reader promises: only the statuses 0, 18, 19 and 20; channels
// only with status -8, a known code and a data file inside the header's
// own directory; and that a header it read without error is written and
// read again to the very same text (nothing it accepts is lost or
// changed by a second round trip).

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_check.h"
#include "qvt/header_values.h"
#include "qvt/iqvt.h"
#include "qvt/qvt.h"

namespace {

// No directory of that name exists: should anything ever try to write
// the header, it fails instead of leaving files about.
const std::string dir = "qvt-fuzz-nowhere/";
const std::string base = dir + "a";

void read_into(qvt& q, const std::string& text) {
  q.file = base;
  q.mode = 0;
  std::istringstream is(text);
  q.init(is);
}

void check_read(const qvt& q) {
  FUZZ_CHECK(q.status == 0 || q.status == 18 || q.status == 19 ||
             q.status == 20);
  for (const auto& c : q.chans) {
    FUZZ_CHECK(c->status == -8);
    FUZZ_CHECK(c->code >= 0 && c->code <= 4);
    FUZZ_CHECK(c->file.compare(0, dir.size(), dir) == 0);
    FUZZ_CHECK(c->file.find_first_of("/\\", dir.size()) == std::string::npos);
    FUZZ_CHECK(c->mode == 0);
  }
  if (q.status == 0) FUZZ_CHECK(q.length >= 0);
}

// The typed slots on their own, every type and both string kinds, with
// get() after each read.
void read_slots(const std::string& text) {
  int i = 0;
  double d = 0;
  std::string s, v;
  DT::date dt;
  DT::time t;
  val<int> si("i", &i);
  val<double> sd("d", &d);
  val<std::string> ss("s", &s);
  val<std::string> sv("v*", &v);
  val<DT::date> sdt("date", &dt);
  val<DT::time> st("t", &t);
  basic_val* slots[] = {&si, &sd, &ss, &sv, &sdt, &st};
  std::istringstream is(text);
  for (int round = 0; round < 64; ++round) {
    const int r = iqvt::rdkey(6, slots, is);
    FUZZ_CHECK(r <= 0 && r >= -4);
    for (basic_val* b : slots) {
      const std::string& g = b->get();
      FUZZ_CHECK(b->state != -2 || g.empty());
    }
    if (r != 0 || is.fail()) break;
    if (iqvt::rds(is) == 0) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  qvt first;
  read_into(first, text);
  check_read(first);

  if (first.status == 0) {
    std::ostringstream written;
    first.wrs(written, 0);
    const std::string once = written.str();
    FUZZ_CHECK(once.compare(0, 8, iqvt::qvt_type_id[0]) == 0);

    qvt second;
    read_into(second, once.substr(8));
    FUZZ_CHECK(second.status == 0);
    FUZZ_CHECK(second.chans.size() == first.chans.size());
    std::ostringstream again;
    second.wrs(again, 0);
    FUZZ_CHECK(again.str() == once);
    second.clear_chans();
  }
  // Closed before destruction, so that nothing is written anywhere.
  first.clear_chans();

  read_slots(text);
  return 0;
}
