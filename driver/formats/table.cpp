/*
 * Defines the table of logger formats, one descriptor pointer per row.
 */
#include "driver/formats/table.h"

#include "driver/formats/lemi424/lemi424.h"

namespace {

constexpr const logger_format* rows[] = {
    &lemi424::descriptor,
};

}  // namespace

format_table product_formats() { return rows; }
