// The symbol search answer of the platform, and its records.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/json/decode.hpp"
#include "vexmoor/types.hpp"

namespace vexmoor::dxtrade {

// One suggestion; every member optional, null as absent.
struct DxTradeSuggest {
  std::optional<nlohmann::json> id;  // any JSON value
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> type;
};

struct SuggestResponse {
  std::vector<DxTradeSuggest> suggests;  // absent: empty
};

// Objects, or arrays holding the members by position.
json::Status read_value(json::Element value, DxTradeSuggest& out);
json::Status read_value(json::Element value, SuggestResponse& out);

SymbolSuggest to_symbol_suggest(const DxTradeSuggest& suggest);

}  // namespace vexmoor::dxtrade
