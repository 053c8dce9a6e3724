// Small JSON helpers of the simulator (nlohmann::json).
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace dxsim {

// Ordered, so that scenario objects keep the key order their author wrote
// (a real platform writes its fields in declaration order, not sorted).
using Json = nlohmann::ordered_json;

// Compact text of a value; invalid UTF-8 in strings becomes U+FFFD instead of
// throwing, because request bodies and scenario texts are not trusted.
std::string dump_compact(const Json& value);

// Text of an id that the platform may send as a string or as a number:
// null gives "", a string its text, anything else its compact JSON.
std::string id_text(const Json& value);

// Parses `text` as JSON; false (and `out` untouched) when it is not JSON.
bool try_parse(const std::string& text, Json& out);

}  // namespace dxsim
