/*
 * Finds out what became of an order request by searching for the client reference it carried, and
 * answers Found, NotPlaced or Unknown with a reason. look_up_order goes from the nearest evidence
 * outward: the orders already in the state, the broker's open orders, then either the order
 * history on the event stream or, through look_up_fills, the fills. Absence from the lists alone
 * never gives NotPlaced: the symbol's net position must also match the one recorded before
 * sending. Partial fills, a moved position or an unanswered history end in Unknown.
 */
#include "vexmoor/order_lookup.hpp"

#include <algorithm>
#include <cmath>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "vexmoor/clock.hpp"
#include "vexmoor/fills.hpp"

namespace vexmoor {
namespace {

// How far around the time it was sent the history is asked for: clocks
// differ, and the platform stamps the order when it takes it.
constexpr std::int64_t kHistoryMarginMs = 5 * 60 * 1000;

// A request the broker took may take a moment to show in its lists: one
// that went out this recently is not ruled out yet.
constexpr std::int64_t kSettleMs = 5000;

// The first match wins and is returned as a copy, so it outlives the list. An order without a
// reference matches nothing.
std::optional<Order> with_ref(const std::vector<Order>& orders, const std::string& ref) {
  const auto found = std::find_if(orders.begin(), orders.end(),
                                  [&](const Order& order) { return order.client_order_id == ref; });
  if (found == orders.end()) return std::nullopt;
  return *found;
}

OrderLookup unknown(std::string why) {
  return {OrderLookup::Verdict::Unknown, std::nullopt, std::move(why)};
}

std::string quantity_text(double quantity) { return fmt::format("{}", quantity); }

// Waits, within the deadline, until the request has had time to show.
void let_it_settle(const SentOrder& sent, std::chrono::steady_clock::time_point deadline) {
  // Sent at 100000 and now 102000 gives 100000 + 5000 - 102000 = 3000 ms still to wait; zero or
  // less means the time has passed.
  const std::int64_t wait_ms = sent.sent_ms + kSettleMs - epoch_ms_now();
  if (wait_ms <= 0) return;
  std::this_thread::sleep_until(
      std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms)));
}

// An order that is no longer open, found by the fills that carry its
// reference (IBKR's executions name the orderRef it went out with).
OrderLookup look_up_fills(const BrokerHandle& handle, const SentOrder& sent,
                          std::chrono::steady_clock::time_point deadline) {
  // Without this wait, an order just taken could be missing from both lists below and pass for one
  // never placed.
  let_it_settle(sent, deadline);
  // Listed again after the wait: it may have shown meanwhile.
  const auto open = handle.get_orders();
  // Without this list, an order still open could not be told from one that is gone.
  if (!open) return unknown("the open orders could not be listed: " + open.error().text());
  if (auto order = with_ref(*open, sent.ref))
    return {OrderLookup::Verdict::Found, std::move(order), {}};
  const auto fills = handle.get_fills(FillQuery{sent.sent_ms - kHistoryMarginMs, std::nullopt});
  if (!fills)
    return unknown("not among the open orders; the fills could not be listed: " +
                   fills.error().text());
  // Partial fills add up: 2 at 10 and 3 at 11 give filled 5 and value 53, so the average price
  // below is 10.6.
  double filled = 0.0;
  double value = 0.0;
  std::optional<Fill> last;
  for (const Fill& fill : fills->fills) {
    if (fill.client_ref != sent.ref) continue;
    filled += fill.quantity;
    value += fill.quantity * fill.price;
    last = fill;
  }
  if (last) {
    const std::string id = last->order_id.value_or("?");
    // The order is no longer open, so a sum short of what was sent, or an unknown sent quantity,
    // does not prove a full fill. The 1e-9 absorbs rounding: ten fills of 0.1 add up to slightly
    // less than 1.
    if (!sent.quantity || filled + 1e-9 < *sent.quantity) {
      return unknown(fmt::format("{} of it filled as order {}, which is no longer open",
                                 quantity_text(filled), id));
    }
    // No list holds this order any more, so one is built from the fills; the last matching fill
    // supplies its account, id, symbol and side.
    Order order;
    order.account = last->account_id;
    order.order_id = last->order_id;
    order.client_order_id = sent.ref;
    order.instrument = last->symbol;
    order.side = std::string(side_name(last->side));
    order.status = "Filled";
    order.quantity = *sent.quantity;
    order.filled_quantity = filled;
    order.remaining_quantity = 0.0;
    order.average_price = value / filled;
    return {OrderLookup::Verdict::Found, std::move(order), {}};
  }
  if (!sent.position_before)
    return unknown("no list shows it, and its position before it was sent is not known");
  auto positions = handle.get_positions();
  if (!positions)
    return unknown("no list shows it; the positions could not be listed: " +
                   positions.error().text());
  AppState now;
  now.positions = std::move(*positions);
  const double position = position_in(now, sent.symbol);
  // The change may be this order's doing or another trade's; the two cannot be told apart here, so
  // the verdict stays open.
  if (std::abs(position - *sent.position_before) > 1e-9) {
    return unknown("no list shows it, but the position in " + sent.symbol +
                   " has changed since it was sent");
  }
  return {OrderLookup::Verdict::NotPlaced, std::nullopt, {}};
}

}  // namespace

// A symbol without an entry counts as flat, so no position and a position of zero compare equal.
double position_in(const AppState& state, const std::string& symbol) {
  const std::map<std::string, double> net = net_positions(state);
  const auto found = net.find(symbol);
  return found == net.end() ? 0.0 : found->second;
}

// Sums per symbol, so 5 and -2 give 3. Positions that name no account are counted; without a
// current account, those of every account are.
std::map<std::string, double> net_positions(const AppState& state) {
  const std::optional<std::string> account = state.current_account_id();
  std::map<std::string, double> net;
  for (const Position& position : state.positions) {
    if (account && position.account_id && !position.account_id->empty() &&
        *position.account_id != *account)
      continue;
    std::optional<std::string> name = position.symbol;
    // A position may carry only an instrument id; its symbol then comes from the state's
    // instruments. One that stays nameless is left out of the sums.
    if (!name && position.position_key && position.position_key->instrument_id) {
      for (const Instrument& instrument : state.instruments) {
        if (instrument.id == position.position_key->instrument_id) name = instrument.symbol;
      }
    }
    if (name) net[*name] += position.quantity.value_or(0.0);
  }
  return net;
}

OrderLookup look_up_order(const BrokerHandle& handle, const AppState& state, BrokerEvents* events,
                          const SentOrder& sent, std::chrono::steady_clock::time_point deadline) {
  const std::string& ref = sent.ref;
  // An empty reference would match any order whose own reference is empty.
  if (ref.empty())
    return {OrderLookup::Verdict::Unknown, std::nullopt, "the order went out without a reference"};
  if (auto order = with_ref(state.orders, ref))
    return {OrderLookup::Verdict::Found, std::move(order), {}};
  // A failure here does not end the search, since the history or the fills may still answer.
  const auto open = handle.get_orders();
  if (open) {
    if (auto order = with_ref(*open, ref))
      return {OrderLookup::Verdict::Found, std::move(order), {}};
  }

  const BrokerCapabilities offered = handle.capabilities();
  if (!offered.order_history_on_stream) {
    if (offered.fills_carry_client_ref) return look_up_fills(handle, sent, deadline);
    return unknown(open ? "not among the open orders; filled orders could not be looked at"
                        : "the open orders could not be listed: " + open.error().text());
  }
  if (events == nullptr)
    return {OrderLookup::Verdict::Unknown, std::nullopt, "no stream to read the history from"};
  // What the stream delivered before the history was asked for may show
  // the order; it cannot stand for the history's answer.
  AppState now = state;
  // Empties the queue first, so that lists arriving later can be counted as following the request.
  for (auto queued = events->try_recv(); queued.status == RecvStatus::Ok;
       queued = events->try_recv()) {
    if (const auto* orders = std::get_if<event::Orders>(&*queued.value)) {
      if (auto order = with_ref(orders->orders, ref))
        return {OrderLookup::Verdict::Found, std::move(order), {}};
    } else {
      // Applied to a copy, which keeps the positions current for the final comparison and leaves
      // the caller's state untouched.
      now.apply(std::move(*queued.value));
    }
  }
  if (auto asked = handle.request_past_orders(sent.sent_ms - kHistoryMarginMs,
                                              epoch_ms_now() + kHistoryMarginMs);
      !asked) {
    return {OrderLookup::Verdict::Unknown, std::nullopt,
            "the order history could not be asked for: " + asked.error().text()};
  }
  // Every orders list until the deadline: the history (the platform pushes
  // it before it answers the request), and the working orders it pushes
  // meanwhile.
  bool lists_arrived = false;
  // Only a match returns early; a NotPlaced verdict takes until the deadline or the end of the
  // stream.
  for (;;) {
    auto received = events->recv_until(deadline);
    if (received.status != RecvStatus::Ok) break;
    if (const auto* orders = std::get_if<event::Orders>(&*received.value)) {
      if (auto order = with_ref(orders->orders, ref))
        return {OrderLookup::Verdict::Found, std::move(order), {}};
      lists_arrived = true;
      continue;
    }
    // Instruments are applied too, because a position may need them to get its symbol.
    if (std::holds_alternative<event::Positions>(*received.value) ||
        std::holds_alternative<event::Instruments>(*received.value)) {
      now.apply(std::move(*received.value));
    }
  }
  // With no list received, silence would otherwise pass for absence.
  if (!lists_arrived) {
    return {OrderLookup::Verdict::Unknown, std::nullopt,
            "the order history did not arrive in time"};
  }
  if (!sent.position_before) {
    return unknown("no list shows it, and its position before it was sent is not known");
  }
  // An order missing from the lists may still have filled, and a moved position is the sign of
  // that.
  if (position_in(now, sent.symbol) != *sent.position_before) {
    return {
        OrderLookup::Verdict::Unknown, std::nullopt,
        "no list shows it, but the position in " + sent.symbol + " has changed since it was sent"};
  }
  return {OrderLookup::Verdict::NotPlaced, std::nullopt, {}};
}

}  // namespace vexmoor
