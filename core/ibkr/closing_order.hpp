// The order that closes a position: TWS has no close request, so a close is
// the opposite market order for the position's whole quantity.
#pragma once

#include <string>
#include <vector>

#include "tws/messages.hpp"
#include "tws/order.hpp"
#include "vexmoor/error.hpp"

namespace vexmoor::ibkr {

// Finds the position among `rows` (the open position rows of `account_id`)
// whose symbol is `symbol`; the position code, when given, must name the
// same symbol (the IBKR position code is the symbol). Only a US stock
// position can be closed: the order goes out as a SMART/USD stock, which
// would trade another listing of an option's or a foreign share's symbol.
// Fails, naming why, when no single such position with a known quantity is
// there.
Result<tws::StockOrder> closing_order(const std::vector<tws::Position>& rows,
                                      const std::string& position_code, const std::string& symbol,
                                      const std::string& account_id);

}  // namespace vexmoor::ibkr
