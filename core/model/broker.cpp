#include "vexmoor/broker.hpp"

#include <random>

#include <fmt/format.h>

namespace vexmoor {

// The fallbacks that adapters without such an operation inherit.

Result<void> BrokerHandle::subscribe_quotes(const std::vector<std::string>&) const { return {}; }

Result<std::vector<Position>> BrokerHandle::get_positions() const {
  return std::vector<Position>{};
}

Result<std::vector<Order>> BrokerHandle::get_orders() const { return std::vector<Order>{}; }

Result<void> BrokerHandle::request_order_history(std::int64_t, std::int64_t) const { return {}; }

Result<void> BrokerHandle::request_past_orders(std::int64_t, std::int64_t) const {
  return Error::config("This broker answers no order history on its stream")
      .with_code(ErrorCode::Unsupported);
}

Result<FillReport> BrokerHandle::get_fills(const FillQuery&) const {
  return Error::config("This broker offers no list of fills here")
      .with_code(ErrorCode::Unsupported);
}

Result<PnlReport> BrokerHandle::get_pnl() const {
  return Error::config("This broker offers no P&L report here").with_code(ErrorCode::Unsupported);
}

void BrokerHandle::disconnect() const {}

std::optional<std::string> BrokerHandle::order_account_id() const { return std::nullopt; }

std::string BrokerHandle::new_client_ref() const {
  // Not a secret: unlikely to repeat is all it needs to be.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return fmt::format("vx-{:012x}", generator() & 0xFFFFFFFFFFFFull);
}

Result<OrderAck> BrokerHandle::modify(const std::string&, const OrderRequest&) const {
  return Error::config(
             "This broker offers no order modify here: cancel the order and place it again; "
             "nothing sent")
      .with_code(ErrorCode::Unsupported);
}

std::optional<std::string> BrokerHandle::configured_account_id() const { return std::nullopt; }

void OwnedStream::end() { end(nullptr); }

void OwnedStream::end_and_disconnect(const BrokerHandle& handle) { end(&handle); }

void OwnedStream::end(const BrokerHandle* disconnect) {
  if (ended_) return;
  ended_ = true;
  { BrokerEvents released = std::move(start_.events); }
  if (start_.stop) start_.stop();
  if (disconnect != nullptr) disconnect->disconnect();
  if (start_.producer.joinable()) start_.producer.join();
}

}  // namespace vexmoor
