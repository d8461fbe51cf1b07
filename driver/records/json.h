// A JSON reader: enough of JSON to read back what report_json
// (driver/records/report.h) writes, and the response files a station sheet
// names (driver/records/response_file.h); anything else is refused.
//
//   const std::optional<json> r = parse_json(text);
//   r->at("exit_status").number;        // 0
//   r->at("inputs").items[0].at("path").text;
//   r->at("inputs").line;               // 1-based, where the value begins
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct json {
  enum kind_t { null, boolean, number, string, array, object };
  kind_t kind = null;
  bool flag = false;
  double number_value = 0;
  std::string text;  // a string's value; a number as written (exact digits)
  std::vector<json> items;
  std::map<std::string, json> members;
  // The members' keys in the order written, each once: a report's sheet
  // row and channels are in an order of their own.
  std::vector<std::string> keys;
  int line = 0;  // the line of the text the value begins on


  // The member `key`, or a null value when there is none.
  const json& at(const std::string& key) const;
  double num() const { return number_value; }
};

// The value of `text`, nothing when it is not wholly one JSON value;
// `failed_line`, when given, then gets the line where it stops being one.
std::optional<json> parse_json(std::string_view text, int* failed_line = nullptr);
