// The four account reports, made only from the state that connect returned.
#pragma once

#include <string>

#include "vexmoor/state.hpp"

namespace vexmoor::cli {

// "=== Account Status ===": current account, metrics, position and order counts.
std::string status_report(const AppState& state);

// A table of the open positions, or "No open positions.".
std::string positions_report(const AppState& state);
// The same with an "Open P&L" column at the end when the broker sent any
// position's P&L (the live views); without any, the same text.
std::string positions_report_with_pl(const AppState& state);

// A table of the pending orders, or "No pending orders.".
std::string orders_report(const AppState& state);
// Wide (`orders --wide`): the same with the id `cancel` takes first, the
// filled quantity after Qty and the stop price after Price.
enum class OrdersLayout { Default, Wide };
std::string orders_report(const AppState& state, OrdersLayout layout);

// "=== Accounts ===" and one line per account, the current one marked " *".
std::string accounts_report(const AppState& state);

}  // namespace vexmoor::cli
