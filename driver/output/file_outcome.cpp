/*
 * Records progress calls as tagged entries and replays them through tell() in arrival order. Each
 * recorder fills only the fields its tag needs and leaves the rest empty or zero, and tell() reads
 * back just those fields.
 */
#include "driver/output/file_outcome.h"

void progress_log::range(const DT::date& start, const DT::date& end) {
  log_.push_back({what::range, start, end, {}, 0, {}});
}
void progress_log::sampling(const DT::time& interval) {
  log_.push_back({what::sampling, {}, {}, interval, 0, {}});
}
void progress_log::samples(int grid_seconds) {
  log_.push_back({what::samples, {}, {}, {}, grid_seconds, {}});
}
void progress_log::output(const std::string& base) {
  log_.push_back({what::output, {}, {}, {}, 0, base});
}
// The log is not emptied here, so telling it twice repeats everything.
void progress_log::tell(set_progress& to) const {
  for (const entry& e : log_) switch (e.w) {
      case what::range: to.range(e.start, e.end); break;
      case what::sampling: to.sampling(e.interval); break;
      case what::samples: to.samples(e.grid_seconds); break;
      case what::output: to.output(e.base); break;
    }
}
