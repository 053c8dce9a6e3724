// Reading the decimal texts that TWS sends for money and multipliers.
#pragma once

#include <optional>
#include <string_view>

namespace vexmoor::ibkr {

// The whole text read as a 64-bit float: an optional sign, then digits with
// an optional point and exponent ("12", "-0.5", ".5", "5.", "1e-3"), or
// inf, infinity or nan in any capitalisation. Anything else (blanks, an
// empty text, "1,5", hexadecimal) gives nothing. Out-of-range values round
// to infinity or zero.
std::optional<double> parse_float(std::string_view text);

}  // namespace vexmoor::ibkr
