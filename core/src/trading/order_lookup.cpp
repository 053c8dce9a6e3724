#include "vexmoor/order_lookup.hpp"
#include "vexmoor/clock.hpp"

#include <algorithm>
#include <variant>

namespace vexmoor {
namespace {

// How far around the time it was sent the history is asked for: clocks
// differ, and the platform stamps the order when it takes it.
constexpr std::int64_t kHistoryMarginMs = 5 * 60 * 1000;

std::optional<Order> with_ref(const std::vector<Order>& orders, const std::string& ref) {
  const auto found = std::find_if(orders.begin(), orders.end(),
                                  [&](const Order& order) { return order.client_order_id == ref; });
  if (found == orders.end()) return std::nullopt;
  return *found;
}

}  // namespace

double position_in(const AppState& state, const std::string& symbol) {
  const std::optional<std::string> account = state.current_account_id();
  double total = 0.0;
  for (const Position& position : state.positions) {
    if (account && position.account_id && !position.account_id->empty() && *position.account_id != *account) continue;
    std::optional<std::string> name = position.symbol;
    if (!name && position.position_key && position.position_key->instrument_id) {
      for (const Instrument& instrument : state.instruments) {
        if (instrument.id == position.position_key->instrument_id) name = instrument.symbol;
      }
    }
    if (name == symbol) total += position.quantity.value_or(0.0);
  }
  return total;
}

OrderLookup look_up_order(const BrokerHandle& handle, const AppState& state, Receiver<BrokerEvent>* events,
                          const SentOrder& sent, std::chrono::steady_clock::time_point deadline) {
  const std::string& ref = sent.ref;
  if (ref.empty()) return {OrderLookup::Verdict::Unknown, std::nullopt, "the order went out without a reference"};
  if (auto order = with_ref(state.orders, ref)) return {OrderLookup::Verdict::Found, std::move(order), {}};
  const auto open = handle.get_orders();
  if (open) {
    if (auto order = with_ref(*open, ref)) return {OrderLookup::Verdict::Found, std::move(order), {}};
  }

  const BrokerCapabilities offered = handle.capabilities();
  if (!offered.order_history_on_stream) {
    return {OrderLookup::Verdict::Unknown, std::nullopt,
            open ? "not among the open orders; filled orders could not be looked at"
                 : "the open orders could not be listed: " + open.error().text()};
  }
  if (events == nullptr) return {OrderLookup::Verdict::Unknown, std::nullopt, "no stream to read the history from"};
  // What the stream delivered before the history was asked for may show
  // the order; it cannot stand for the history's answer.
  AppState now = state;
  for (auto queued = events->try_recv(); queued.status == RecvStatus::Ok; queued = events->try_recv()) {
    if (const auto* orders = std::get_if<event::Orders>(&*queued.value)) {
      if (auto order = with_ref(orders->orders, ref)) return {OrderLookup::Verdict::Found, std::move(order), {}};
    } else {
      now.apply(std::move(*queued.value));
    }
  }
  if (auto asked = handle.request_past_orders(sent.sent_ms - kHistoryMarginMs, epoch_ms_now() + kHistoryMarginMs);
      !asked) {
    return {OrderLookup::Verdict::Unknown, std::nullopt, "the order history could not be asked for: " +
                                                             asked.error().text()};
  }
  // Every orders list until the deadline: the history (the platform pushes
  // it before it answers the request), and the working orders it pushes
  // meanwhile.
  bool lists_arrived = false;
  for (;;) {
    auto received = events->recv_until(deadline);
    if (received.status != RecvStatus::Ok) break;
    if (const auto* orders = std::get_if<event::Orders>(&*received.value)) {
      if (auto order = with_ref(orders->orders, ref)) return {OrderLookup::Verdict::Found, std::move(order), {}};
      lists_arrived = true;
      continue;
    }
    if (std::holds_alternative<event::Positions>(*received.value) ||
        std::holds_alternative<event::Instruments>(*received.value)) {
      now.apply(std::move(*received.value));
    }
  }
  if (!lists_arrived) {
    return {OrderLookup::Verdict::Unknown, std::nullopt, "the order history did not arrive in time"};
  }
  if (position_in(now, sent.symbol) != sent.position_before) {
    return {OrderLookup::Verdict::Unknown, std::nullopt,
            "no list shows it, but the position in " + sent.symbol + " has changed since it was sent"};
  }
  return {OrderLookup::Verdict::NotPlaced, std::nullopt, {}};
}

}  // namespace vexmoor
