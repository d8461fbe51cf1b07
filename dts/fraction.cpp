/*
 * Holds the fraction digit tables; the header's extern declarations give them external linkage.
 */
#include "dts/fraction.h"

namespace DT {

const int pwd[6] = {100000, 10000, 1000, 100, 10, 1};
const int rnd[6] = {500000, 50000, 5000, 500, 50, 5};

}  // namespace DT
