// Small JSON helpers of the simulator (nlohmann::json).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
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

// Members of objects that scenarios may fill with anything: the member, or
// null (or the fallback, or nothing) when it is absent, of another kind, or
// `object` is not an object.
Json member_or_null(const Json& object, const char* key);
double number_or(const Json& object, const char* key, double fallback);
std::optional<std::int64_t> integer_member(const Json& object, const char* key);

// A whole decimal text as a 64-bit integer; nothing for anything else.
std::optional<std::int64_t> parse_integer(const std::string& text);

}  // namespace dxsim
