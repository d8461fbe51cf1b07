// Fuzz target: mtsurvey's reader of mtconv's reports on any bytes.
//
// Any text is read or refused without a crash, however deep it nests. And
// whatever bytes a report's string holds (a path, a message, a sheet
// cell), the reader gives back exactly the bytes the writer was given:
// that is what lets a survey compare a report's inputs and sheet row with
// today's.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "driver/records/report.h"
#include "fuzz_check.h"
#include "driver/records/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  (void)parse_json(bytes);

  const std::optional<json> s = parse_json(json_string(bytes));
  FUZZ_CHECK(s && s->kind == json::string);
  FUZZ_CHECK(s->text == bytes);
  std::string object(1, '{');
  object.append(json_string(bytes)).append(": [").append(json_string(bytes));
  object.append(", 12]}");
  const std::optional<json> o = parse_json(object);
  FUZZ_CHECK(o && o->kind == json::object && o->members.size() == 1);
  const json& v = o->members.begin()->second;
  FUZZ_CHECK(o->members.begin()->first == bytes);
  FUZZ_CHECK(v.items.size() == 2 && v.items[0].text == bytes && v.items[1].text == "12");
  return 0;
}
