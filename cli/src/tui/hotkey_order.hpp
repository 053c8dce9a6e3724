// The order a limit hotkey sends, priced from the latest quote.
#pragma once

#include <optional>
#include <string>

#include "tui/key_table.hpp"
#include "vexmoor/error.hpp"
#include "vexmoor/state.hpp"
#include "vexmoor/trading.hpp"

namespace vexmoor::cli::tui {

// limit_buy: a LIMIT BUY of the hotkey's quantity at the bid minus its
// offset; limit_sell: a LIMIT SELL at the ask plus the offset; DAY. The price
// keeps the instrument's decimals when the state knows the instrument (else
// those of the quote and the offset), and a known price increment rounds it
// away from the market (down for a buy, up for a sell). Refused (a
// configuration error naming why, nothing to send) without a quote side to
// price from, or when the price comes out at zero or below.
Result<OrderRequest> hotkey_order(const Hotkey& hotkey, const std::string& symbol,
                                  const AppState& state);

// Decimal places a price needs to be written without loss, at most 10
// (1.0842 -> 4, 100 -> 0, 0.05 -> 2).
int decimals_of(double price);

}  // namespace vexmoor::cli::tui
