// TWS error messages that are not the failure of a request, as the notices
// front ends show: an order's rejection, the gateway's own connectivity, and
// the rest as information.
#pragma once

#include <optional>

#include "tws/messages.hpp"
#include "vexmoor/events.hpp"

namespace vexmoor::ibkr {

// Connectivity between the gateway and the broker's servers (id -1).
inline constexpr int kConnectivityLost = 1100;
inline constexpr int kConnectivityRestoredDataLost = 1101;
inline constexpr int kConnectivityRestored = 1102;
// The normal answer to a cancel; the Cancelled status tells the outcome.
inline constexpr int kOrderCancelled = 202;

// A message about an order id (id > 0) is Kind::Order when it refuses or
// ends the order (201 rejected, 10148 not cancellable, ...), Kind::Info when
// it is only a warning (399, 2109, ...); the cancel confirmation gives none.
// A connection-wide message (id -1) is one of the connectivity kinds, or
// Info (data farm reports such as 2104, 2106, 2158 included: they are never
// failures).
std::optional<event::Notice> notice_from_ibkr(const tws::ErrorMessage& message);

}  // namespace vexmoor::ibkr
