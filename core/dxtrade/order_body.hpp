// JSON bodies of the order-entry requests, as the platform's web page writes
// them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vexmoor/error.hpp"
#include "vexmoor/orders.hpp"

namespace vexmoor::dxtrade {

// The single-leg order body: compact, keys sorted. `account_id` absent gives
// "accountId":"". "limitPrice" only for LIMIT and STOP_LIMIT orders that have
// one, "stopPrice" only for STOP and STOP_LIMIT orders that have one;
// "stopLoss" (a STOP) and "takeProfit" (a LIMIT) at fixed prices for the
// order's signed quantity, each only when asked for. Fails (Error::Io) only
// for text that is not valid UTF-8.
Result<std::string> order_body(const OrderRequest& order,
                               const std::optional<std::string>& account_id,
                               const std::string& request_id);

// The signed quantity as the body writes it: an integer when non-zero and
// whole (saturating at the 64-bit range), otherwise a float (0.0, -0.0);
// null for NaN. Negated only for the side "SELL" exactly.
nlohmann::json signed_quantity(double quantity, std::string_view side);

// An optional sign and decimal digits within the signed 64-bit range.
std::optional<std::int64_t> parse_instrument_id(std::string_view text);

// Members in declaration order; absent members are left out.
struct ClosePositionKey {
  std::optional<std::string> account_id;
  std::optional<std::string> position_code;
  std::optional<std::string> symbol;
};

struct ClosePositionRequest {
  ClosePositionKey position_key;
  std::string request_id;
};

// Compact, members in declaration order. Fails (Error::Io) only for text that
// is not valid UTF-8.
Result<std::string> close_body(const ClosePositionRequest& request);

// Compact JSON text; Error::Io "Failed to write JSON: {}" for a string that is
// not valid UTF-8.
Result<std::string> compact_json(const nlohmann::json& value);
Result<std::string> compact_json(const nlohmann::ordered_json& value);

}  // namespace vexmoor::dxtrade
