// Writes a data set through the installed qvt library and reads it back:
// the headers, the archive and the imported targets have to fit together
// for this to build, link and give the values back.
//
// Usage: consumer DIR. Exit status 0 when every check holds.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <dts/date.h>
#include <dts/span.h>
#include <qvt/iqvt.h>
#include <qvt/path_name.h>
#include <qvt/qvt.h>

namespace {

int failures = 0;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "consumer: %s\n", what);
    ++failures;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: consumer DIR\n");
    return 2;
  }
  const std::string base = std::string(argv[1]) + "/consumer";
  const double missing = 2e38;
  {
    qvt q;
    check(q.create(base), "create");
    check(q.date.set("05.05.2019 12:00:00"), "date");
    q.sampling = DT::time{1000000};
    q.site = "S01";
    chan* bx = q.add(1, 3, 0);   // f4 from index 0
    chan* ex = q.add(2, 0, 2);   // u2 from index 2
    check(bx != nullptr && ex != nullptr, "add");
    if (bx == nullptr || ex == nullptr) return 1;
    bx->name = "Bx";
    bx->unit = "nT";
    ex->name = "Ex";
    ex->unit = "mV/km";
    ex->scale = 0.5;
    ex->base = 10;
    const double b[4] = {21441.5, missing, -3.25, 0};
    const double e[3] = {10, 12.5, missing};
    check(q.write(1, 4, b) == 0, "write Bx");
    check(q.write(2, 3, e) == 0, "write Ex");
    check(q.close(0), "close");
  }

  iqvt h;
  check(h.open(base + ".qvt"), "open");
  check(h.chans.size() == 2, "two channels");
  check(h.length == 5, "length from the channels");
  check(h.site == "S01", "site");
  check(h.date.getstr(0) == "05.05.2019 12:00:00", "date read back");
  if (h.chans.size() != 2) return 1;
  std::vector<double> v(5);
  check(h.chans[0]->read(5, v.data(), 0) == 0, "read Bx");
  check(v[0] == 21441.5 && std::isnan(v[1]) && v[2] == -3.25 && v[3] == 0 &&
            std::isnan(v[4]),
        "Bx values");
  check(h.chans[1]->name == "Ex" && h.chans[1]->offset == 2, "Ex header");
  check(h.chans[1]->read(5, v.data(), 0) == 0, "read Ex");
  check(std::isnan(v[0]) && std::isnan(v[1]) && v[2] == 10 && v[3] == 12.5 &&
            std::isnan(v[4]),
        "Ex values");
  // path_name.h reaches the build's qvt/platform.h, which is installed
  // apart from the folder's other headers.
  check(qvt_path::name_part(base + ".qvt") == "consumer.qvt", "name part");
  if (failures == 0) std::printf("consumer: data set written and read back\n");
  return failures == 0 ? 0 : 1;
}
