// Config to TOML text, written by hand: toml++'s own writer sorts keys and
// prints 0.05 as 0.050000000000000003.
#pragma once

#include <string>
#include <string_view>

#include "vexmoor/config.hpp"
#include "vexmoor/error.hpp"

namespace vexmoor::config_detail {

// The configuration as a TOML document that reads back into an equal Config:
// `theme` (and an empty `hotkeys`) first, as TOML wants root keys before the
// first table, then [broker], [account], [tui], one [[hotkeys]] block per
// binding and [risk] (or one [[risk]] block per table), each with its keys in declaration order and
// absent values left out. Fails (kind Config) for what TOML cannot hold: text that is not valid
// UTF-8, refresh_ms above the largest signed 64-bit integer.
Result<std::string> write_config_toml(const Config& config);

// A TOML basic string: "..." with \" \\ \b \t \n \f \r and \uXXXX for the
// other control characters; every other character is written as it is.
std::string toml_string(std::string_view text);

// The shortest text that reads back as the same double, always a TOML float
// (1.0, 0.05, 1e+21, -0.0, inf, nan).
std::string toml_float(double value);

}  // namespace vexmoor::config_detail
