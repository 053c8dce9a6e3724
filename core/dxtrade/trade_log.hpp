// The platform's trade log ("MESSAGE" entries): what it says about orders,
// their fills and rejections, as notices for the front ends and the order
// tracker.
#pragma once

#include <optional>
#include <vector>

#include "model/json/decode.hpp"
#include "vexmoor/events.hpp"

namespace vexmoor::dxtrade {

// One notice per trade-log entry about an order (messageCategory
// "TRADE_LOG", with parametersTO): a rejection with its reason
// (parametersTO.rejectReason.key) is an Order notice for its order id, so
// that the tracker following that order hears why; anything else about an
// order is an Info notice ("Order 700001 COMPLETED"). Entries of other
// categories give nothing. The body is one entry or an array of them;
// nothing when it is neither.
std::optional<std::vector<event::Notice>> trade_log_notices(json::Element body);

}  // namespace vexmoor::dxtrade
