#include <iostream>
#include <string>
#include <vector>

#include "qvtinfo/cli.h"

int main(int argc, char** argv) {
  // The CSV text goes out in large chunks; stdio synchronisation would
  // only slow them down.
  std::ios::sync_with_stdio(false);
  return qvtinfo::run(std::vector<std::string>(argv + 1, argv + argc),
                      std::cout, std::cerr);
}
