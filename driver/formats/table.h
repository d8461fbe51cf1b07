// The logger formats the converter reads. A new format is a folder beside
// lemi424/ and one row in table.cpp.
#pragma once

#include "driver/engine/format.h"

format_table product_formats();
