// mtconv: LEMI-424 text files to QVT data sets. The work is in driver/run.h.
#include "driver/run.h"

int main(int argc, char** argv) { return run(argc, argv); }
