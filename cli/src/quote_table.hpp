// The quote rows that `quote` prints and the live screen shows: symbol, bid,
// ask, last and time, in columns as wide as their longest entry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexmoor/state.hpp"
#include "vexmoor/types.hpp"

namespace vexmoor::cli {

// What stands for an absent field in human output.
inline constexpr std::string_view kNoValue = "-";

// A price with the instrument's decimals when known (`precision`), else in
// its shortest exact form; absent as kNoValue.
std::string price_text(const std::optional<double>& price, std::optional<int> precision);

// The decimals of the instrument with this symbol in the state, if known.
std::optional<int> symbol_precision(const AppState& state, std::string_view symbol);

// The quotes of `symbols` in that order; a symbol without one has only its
// symbol set.
std::vector<PriceQuote> quotes_of(const AppState& state, const std::vector<std::string>& symbols);

// Whether a quote has both sides.
bool has_both_sides(const PriceQuote& quote);
// Whether a quote carries any price at all.
bool has_any_price(const PriceQuote& quote);

// A header line and one line per quote (no line feeds), the time in UTC
// ISO-8601; texts made safe for a terminal.
std::vector<std::string> quote_table_lines(const AppState& state,
                                           const std::vector<PriceQuote>& quotes);

}  // namespace vexmoor::cli
