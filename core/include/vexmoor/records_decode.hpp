// The domain records read from the JSON the DXtrade platform sends (its
// lowerCamelCase keys, with the lenient conversions of the records), lists
// as they come in the stream's and the requests' bodies. The adapter decodes
// them this way; tools read captured bodies with the same functions.
#pragma once

#include <string_view>
#include <vector>

#include "vexmoor/error.hpp"
#include "vexmoor/types.hpp"

namespace vexmoor {

// Fails (Error::Io) on text that is not JSON or not a list of such records.
Result<std::vector<Order>> orders_from_json(std::string_view text);
Result<std::vector<Position>> positions_from_json(std::string_view text);
Result<std::vector<Instrument>> instruments_from_json(std::string_view text);

}  // namespace vexmoor
