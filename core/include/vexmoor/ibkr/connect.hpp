// Connect to TWS / IB Gateway through the TWS API.
#pragma once

#include "vexmoor/broker.hpp"
#include "vexmoor/config.hpp"
#include "vexmoor/error.hpp"

namespace vexmoor::ibkr {

Result<BrokerSession> connect(const Config& config);

// What IBKR offers through this adapter; its handles answer the same.
BrokerCapabilities capabilities();

}  // namespace vexmoor::ibkr
