// Small JSON writing helpers for records whose layout we fix ourselves.
#pragma once

#include <string>
#include <string_view>

namespace vexmoor::json {

// A finite double as its shortest round-trip text, laid out the way the JSON
// writer lays out numbers: 1.0, 1500.0, 0.001, 1.5e+16, 1e-05. NaN and
// infinities give "null". (nlohmann's own printer is not always shortest,
// for instance 49659.460132890366 where 49659.46013289037 reads back equal.)
std::string format_double(double value);
// The same, appended to `out`.
void append_double(std::string& out, double value);

// Appends `text` as a JSON string with the writer's escapes. False, with
// nothing appended, when the text is not valid UTF-8.
bool append_string(std::string& out, std::string_view text);
// The same for text known to be valid UTF-8 (a parser's strings).
void append_valid_string(std::string& out, std::string_view text);

}  // namespace vexmoor::json
