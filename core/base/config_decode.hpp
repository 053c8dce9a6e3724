// TOML text to Config: the syntax check is toml++'s, the schema check ours
// (toml++ reports no wrong types, it only yields empty optionals).
#pragma once

#include <string_view>

#include "vexmoor/config.hpp"
#include "vexmoor/error.hpp"

namespace vexmoor::config_detail {

// Parses `text` and decodes it with the defaults of absent keys. On failure
// the Error (kind Config) holds only a description of the fault, such as
// "missing required key 'broker.base_url'" or "broker.client_id: expected
// an integer, found a string (line 4, column 13)"; the caller adds the path.
// `username` and `password` are decoded like every other key.
Result<Config> parse_config_text(std::string_view text);

}  // namespace vexmoor::config_detail
