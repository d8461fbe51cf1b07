#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "qvtinfo/cli.h"

int main(int argc, char** argv) {
  // The CSV text goes out in large chunks; stdio synchronisation would
  // only slow them down.
  std::ios::sync_with_stdio(false);
  // Failures that nothing expects end the run with one line, never through
  // std::terminate; qvtinfo writes no data set, so nothing is left behind.
  try {
    return qvtinfo::run(std::vector<std::string>(argv + 1, argv + argc),
                        std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    std::cerr << "qvtinfo: out of memory\n";
  } catch (const std::exception& e) {
    std::cerr << "qvtinfo: unforeseen failure (" << e.what() << ")\n";
  } catch (...) {
    std::cerr << "qvtinfo: unforeseen failure\n";
  }
  return 1;
}
