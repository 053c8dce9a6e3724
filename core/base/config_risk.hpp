// The [risk] section: read with the checks a limit needs (a number above
// zero, a known time zone, a time that parses), each fault naming its key,
// and written back in the order of RiskConfig.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "base/config_decoder.hpp"
#include "vexmoor/config.hpp"

namespace vexmoor::config_detail {

// `node` is the value of the top-level key "risk": one table, or an array
// of tables each for its `account` (at most one without). An unknown key in
// it is a fault too: a misspelt limit must not leave an account unguarded.
std::vector<RiskConfig> decode_risk(Decoder& decoder, const toml::node& node);

// "[risk]\n..." for one table, "[[risk]]\n..." blocks for several; empty
// for none.
std::string risk_toml(const std::vector<RiskConfig>& risk);

// "HH:MM" as minutes after midnight; absent for any other text.
std::optional<int> parse_time_of_day(std::string_view text);

}  // namespace vexmoor::config_detail
