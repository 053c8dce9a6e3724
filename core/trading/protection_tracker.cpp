/*
 * Follows the stop-loss and take-profit orders that go with an entry order until they are working
 * or one of them is over. The constructor makes one leg per protection the entry asked for;
 * on_answer gives the legs the ids from the broker's answer, and on_entry records the fill and the
 * entry's own id. on_event then ties reported orders to legs, by id where one is known and
 * otherwise by their shape, and moves each leg's state. follow_protection feeds broker events to
 * the tracker and the app state until settled() holds, the deadline passes, the stream ends or the
 * caller interrupts.
 */
#include "vexmoor/protection.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "base/text.hpp"

namespace vexmoor {
namespace {

constexpr std::size_t kReasonChars = 200;

// The tolerance is relative with a floor: 5e-6 at a price of 5000, 1e-9 at a price of 1 or below.
// A missing price matches nothing.
bool same_price(double a, const std::optional<double>& b) {
  return b && std::fabs(a - *b) <= 1e-9 * std::max(1.0, std::fabs(a));
}

// A filled leg counts as over too: once it has traded it protects nothing further.
bool gone(OrderState state) {
  return state == OrderState::Rejected || state == OrderState::Cancelled ||
         state == OrderState::Filled;
}

bool is_stop_type(const std::string& type) { return type == "STOP" || type == "STP"; }

// The order's side: its own, else the sign of its first leg's quantity.
std::string side_of(const Order& order) {
  if (order.side) return *order.side;
  if (order.legs && !order.legs->empty() && order.legs->front().quantity) {
    return *order.legs->front().quantity < 0 ? "SELL" : "BUY";
  }
  if (order.quantity && *order.quantity != 0.0) return *order.quantity < 0 ? "SELL" : "BUY";
  return {};
}

std::string symbol_of(const Order& order) {
  if (order.instrument) return *order.instrument;
  if (order.legs && !order.legs->empty() && order.legs->front().instrument)
    return *order.legs->front().instrument;
  return {};
}

std::optional<double> limit_of(const Order& order) {
  if (order.limit_price) return order.limit_price;
  if (order.legs && !order.legs->empty()) return order.legs->front().price;
  return std::nullopt;
}

}  // namespace

// With no legs all_of is true, so an entry without protection is live as soon as it fills.
bool ProtectionReport::live() const {
  return entry_filled && std::all_of(legs.begin(), legs.end(), [](const ProtectionLeg& leg) {
           return leg.state == OrderState::Working;
         });
}

bool ProtectionReport::failed() const {
  return std::any_of(legs.begin(), legs.end(),
                     [](const ProtectionLeg& leg) { return gone(leg.state); });
}

ProtectionTracker::ProtectionTracker(std::string account_id, const OrderRequest& entry,
                                     const std::vector<Order>& known_orders)
    : account_id_(std::move(account_id)),
      symbol_(entry.symbol),
      other_side_(side_name(opposite(entry.side))) {
  if (entry.protection) {
    if (entry.protection->stop_loss) {
      report_.legs.push_back(
          {ProtectionLeg::Kind::StopLoss, *entry.protection->stop_loss, {}, {}, {}});
    }
    if (entry.protection->take_profit) {
      report_.legs.push_back(
          {ProtectionLeg::Kind::TakeProfit, *entry.protection->take_profit, {}, {}, {}});
    }
  }
  // Orders that were there before the entry must not be taken for its protection, even when
  // symbol, side and price agree; leg_for skips these ids.
  for (const Order& order : known_orders) {
    if (order.order_id) known_ids_.insert(*order.order_id);
    if (order.order_chain_id) known_ids_.insert(*order.order_chain_id);
  }
}

void ProtectionTracker::on_answer(const Result<OrderAck>& answer) {
  // After a failed answer the legs keep no ids, and leg_for can still find their orders by shape.
  if (!answer) return;
  for (ProtectionLeg& leg : report_.legs) {
    leg.order_id = leg.kind == ProtectionLeg::Kind::StopLoss ? answer->stop_loss_order_id
                                                             : answer->take_profit_order_id;
  }
}

void ProtectionTracker::on_entry(const OrderOutcome& entry) {
  // An outcome without an id leaves the one already learned in place, as child orders are
  // recognised by it.
  if (entry.order_id) entry_id_ = entry.order_id;
  report_.entry_filled = entry.state == OrderState::Filled;
}

ProtectionLeg* ProtectionTracker::leg_for(const Order& order) {
  for (ProtectionLeg& leg : report_.legs) {
    // Ids are tried on both kinds of leg before any guess by shape, so an order already tied to
    // one leg cannot be claimed by the other.
    if (leg.order_id && (order.order_id == leg.order_id || order.order_chain_id == leg.order_id))
      return &leg;
  }
  if (!order.order_id && !order.order_chain_id) return nullptr;
  if ((order.order_id && known_ids_.contains(*order.order_id)) ||
      (order.order_chain_id && known_ids_.contains(*order.order_chain_id))) {
    return nullptr;
  }
  // The test of entry_id_ comes first because two empty optionals compare equal: without it, any
  // order lacking a parent would pass as a child.
  const bool child_of_entry = entry_id_ && order.parent_id == entry_id_;
  if (!child_of_entry && (symbol_of(order) != symbol_ || side_of(order) != other_side_))
    return nullptr;
  const std::string type = order.order_type.value_or("");
  for (ProtectionLeg& leg : report_.legs) {
    if (leg.order_id) continue;
    // A child of the entry needs only the right order type. Any other order must also carry the
    // leg's price: for a take-profit at 110, a LIMIT order at 111 is not taken.
    const bool fits =
        leg.kind == ProtectionLeg::Kind::StopLoss
            ? is_stop_type(type) && (child_of_entry || same_price(leg.price, order.stop_price))
            : type == "LIMIT" && (child_of_entry || same_price(leg.price, limit_of(order)));
    if (fits) return &leg;
  }
  return nullptr;
}

void ProtectionTracker::on_report(ProtectionLeg& leg, const Order& order) {
  // The first match ties the leg to this id, so later reports find it by id even if the price has
  // changed.
  if (!leg.order_id) leg.order_id = order.order_id ? order.order_id : order.order_chain_id;
  // An ended state is final; a late report of a working order must not bring the leg back.
  if (gone(leg.state)) return;
  leg.state = order_state_of(order);
}

void ProtectionTracker::on_event(const BrokerEvent& event) {
  if (const auto* orders = std::get_if<event::Orders>(&event)) {
    if (!orders->account_id.empty() && orders->account_id != account_id_) return;
    for (const Order& order : orders->orders) {
      if (order.account && !order.account->empty() && *order.account != account_id_) continue;
      if (ProtectionLeg* leg = leg_for(order)) on_report(*leg, order);
    }
  } else if (const auto* notice = std::get_if<event::Notice>(&event)) {
    if (notice->kind != event::Notice::Kind::Order) return;
    for (ProtectionLeg& leg : report_.legs) {
      if (leg.order_id != notice->order_id || gone(leg.state)) continue;
      leg.state = OrderState::Rejected;
      if (leg.reason.empty())
        leg.reason = std::string(text::first_chars(notice->text, kReasonChars));
    }
  }
}

// One ended leg settles the matter even before the entry fills, because failed() looks only at the
// legs.
bool ProtectionTracker::settled() const {
  if (report_.live() || report_.failed()) return true;
  if (report_.entry_filled) return false;
  // While the entry rests: until the orders the broker named at once have
  // been reported (the others come with the fill).
  return std::all_of(report_.legs.begin(), report_.legs.end(), [](const ProtectionLeg& leg) {
    return !leg.order_id || leg.state != OrderState::NotConfirmed;
  });
}

FollowEnd follow_protection(BrokerEvents& events, AppState& state, ProtectionTracker& tracker,
                            std::chrono::steady_clock::time_point deadline,
                            const std::function<bool()>& interrupted) {
  // How often an interruption is looked for.
  constexpr auto kInterruptCheck = std::chrono::milliseconds(100);
  while (!tracker.settled()) {
    if (interrupted && interrupted()) return FollowEnd::Interrupted;
    // With an interruption to look for, the wait is cut into slices of 100 ms; without one it runs
    // straight to the deadline.
    const auto slice = interrupted
                           ? std::min(deadline, std::chrono::steady_clock::now() + kInterruptCheck)
                           : deadline;
    auto received = events.recv_until(slice);
    if (received.status == RecvStatus::Disconnected) return FollowEnd::StreamEnded;
    if (received.status != RecvStatus::Ok) {
      // The end of a slice is not the end of the wait: before the deadline, go round again and ask
      // about the interruption.
      if (std::chrono::steady_clock::now() < deadline) continue;
      return FollowEnd::TimedOut;
    }
    state.complete(*received.value);
    tracker.on_event(*received.value);
    // Applied last because the event is moved from here; the tracker has to read it first.
    state.apply(std::move(*received.value));
  }
  return FollowEnd::Settled;
}

}  // namespace vexmoor
