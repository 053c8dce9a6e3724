// What the platform's answers to order requests say, as typed values: the
// order a successful answer names, its status and reason, and the reason a
// refused request (a 4xx answer) gives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vexmoor/orders.hpp"

namespace vexmoor::dxtrade {

// The acknowledgement of a successful answer: orderId, orderChainId and
// status when the body is a JSON object that has them (ids as strings or
// integers), the reason of a rejection; the body kept as it came.
OrderAck order_ack(std::string body, std::string client_ref);

// The platform's own text of why it refused, from the body of a 4xx
// answer: its message (and error code), cut to a line; absent when the body
// is not a JSON object.
std::optional<std::string> refusal_reason(std::string_view body);

}  // namespace vexmoor::dxtrade
