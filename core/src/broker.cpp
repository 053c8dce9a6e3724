#include "vexmoor/broker.hpp"

namespace vexmoor {

// The fallbacks that adapters without such an operation inherit.

Result<void> BrokerHandle::subscribe_quotes(const std::vector<std::string>&) const { return {}; }

Result<std::vector<Position>> BrokerHandle::get_positions() const {
  return std::vector<Position>{};
}

Result<std::vector<Order>> BrokerHandle::get_orders() const { return std::vector<Order>{}; }

Result<void> BrokerHandle::request_order_history(std::int64_t, std::int64_t) const { return {}; }

void BrokerHandle::disconnect() const {}

std::optional<std::string> BrokerHandle::order_account_id() const { return std::nullopt; }

std::optional<std::string> BrokerHandle::configured_account_id() const { return std::nullopt; }

}  // namespace vexmoor
