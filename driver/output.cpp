#include "driver/output.h"

int write_set(const lemi_columns&, const std::string&, const std::string&,
              int, const std::string&) {
  return 0;
}
