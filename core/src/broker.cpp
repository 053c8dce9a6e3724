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

bool BrokerHandle::answers_are_broker_text() const { return true; }

void OwnedStream::end() { end(nullptr); }

void OwnedStream::end_and_disconnect(const BrokerHandle& handle) { end(&handle); }

void OwnedStream::end(const BrokerHandle* disconnect) {
  if (ended_) return;
  ended_ = true;
  { Receiver<BrokerEvent> released = std::move(start_.events); }
  if (start_.stop) start_.stop();
  if (disconnect != nullptr) disconnect->disconnect();
  if (start_.producer.joinable()) start_.producer.join();
}

}  // namespace vexmoor
