// Log in to a DXtrade web platform and open its push stream.
#pragma once

#include "vexmoor/broker.hpp"
#include "vexmoor/config.hpp"
#include "vexmoor/error.hpp"

namespace vexmoor::dxtrade {

Result<BrokerSession> connect(const Config& config);

// What DXtrade offers through this adapter; its handles answer the same.
BrokerCapabilities capabilities();

}  // namespace vexmoor::dxtrade
