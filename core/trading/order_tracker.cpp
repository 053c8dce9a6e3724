/*
 * Follows a new, cancelled, modified or closing order until its outcome is known. A factory sets
 * up the tracker, on_answer takes the broker's reply to the request, and on_event passes order
 * lists, positions and notices to handlers that update one shared outcome_. An order is recognised
 * by the ids followed so far or, until there are any, by its reference or its symbol and side.
 * follow_outcomes feeds one event stream to several trackers and to the AppState, until all have
 * settled, the time is up, the caller interrupts or the stream ends.
 */
#include "vexmoor/order_tracker.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "base/text.hpp"

namespace vexmoor {
namespace {

// A refusal's reason is shown on one line.
constexpr std::size_t kReasonChars = 200;

// PositionReduced is left out because a later positions list may still shrink the position further
// or close it.
bool is_final(OrderState state) {
  return state == OrderState::Filled || state == OrderState::Rejected ||
         state == OrderState::Cancelled || state == OrderState::PositionClosed;
}

// The tolerance grows with the size of a but not below 1e-9: at 100000 it is 0.0001, at 0.5 it
// stays 1e-9.
bool same_quantity(double a, double b) {
  return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a));
}

// The platform's own words for a rejected order, when its report has them.
std::string reported_reason(const Order& order) {
  return std::string(text::first_chars(order.status_description.value_or(""), kReasonChars));
}

// A figure that was not asked for matches anything; one that was asked for but is missing from the
// report does not match.
bool same_figure(const std::optional<double>& wanted, const std::optional<double>& reported) {
  return !wanted || (reported && same_quantity(*wanted, *reported));
}

// The order shows what a modify asked for.
bool shows(const Order& order, const OrderRequest& changed) {
  // Some reports carry the figures only in their legs, so the first leg stands in. The sign is
  // dropped before comparing with the requested quantity.
  std::optional<double> quantity = order.quantity;
  if (!quantity && order.legs && !order.legs->empty()) quantity = order.legs->front().quantity;
  if (quantity) quantity = std::fabs(*quantity);
  std::optional<double> limit = order.limit_price;
  if (!limit && order.legs && !order.legs->empty()) limit = order.legs->front().price;
  // Only the prices the order type uses are compared, so a leftover limit price on a stop order
  // cannot block the confirmation.
  const bool uses_limit = changed.type == OrderType::Limit || changed.type == OrderType::StopLimit;
  const bool uses_stop = changed.type == OrderType::Stop || changed.type == OrderType::StopLimit;
  return same_figure(changed.quantity, quantity) &&
         (!uses_limit || same_figure(changed.limit_price, limit)) &&
         (!uses_stop || same_figure(changed.stop_price, order.stop_price));
}

}  // namespace

std::string_view order_state_name(OrderState state) {
  switch (state) {
    case OrderState::NotConfirmed:
      return "";
    case OrderState::Pending:
      return "PENDING";
    case OrderState::Working:
      return "WORKING";
    case OrderState::Filled:
      return "FILLED";
    case OrderState::Rejected:
      return "REJECTED";
    case OrderState::Cancelled:
      return "CANCELLED";
    case OrderState::PositionClosed:
      return "CLOSED";
    case OrderState::PositionReduced:
      return "REDUCED";
  }
  return "";
}

OrderState order_state_of(const Order& order) {
  switch (order_status(order)) {
    case OrderStatus::Filled:
      return OrderState::Filled;
    case OrderStatus::Rejected:
      return OrderState::Rejected;
    case OrderStatus::Cancelled:
      return OrderState::Cancelled;
    case OrderStatus::Working:
      return OrderState::Working;
    case OrderStatus::Pending:
    // A report with an unrecognised status still shows that the order exists, so it counts as
    // pending and not as unconfirmed.
    case OrderStatus::Unknown:
      return OrderState::Pending;
  }
  return OrderState::Pending;
}

// lists_complete_ decides whether absence from a list means anything: only then can a missing
// order or position be taken as gone.
OrderTracker::OrderTracker(Kind kind, std::string account_id, const BrokerCapabilities& broker)
    : kind_(kind),
      account_id_(std::move(account_id)),
      lists_complete_(broker.stream_lists_complete) {}

// known_orders must be the orders from before the request was sent. Their ids are remembered so
// that an older order with the same symbol and side is not mistaken for the new one; a list taken
// later could hold the new order and hide it.
OrderTracker OrderTracker::new_order(std::string account_id, const OrderRequest& request,
                                     const std::vector<Order>& known_orders,
                                     const BrokerCapabilities& broker) {
  OrderTracker tracker(Kind::NewOrder, std::move(account_id), broker);
  tracker.client_ref_ = request.client_ref;
  tracker.symbol_ = request.symbol;
  tracker.side_ = std::string(side_name(request.side));
  tracker.order_type_ = request.type;
  for (const Order& order : known_orders) {
    if (order.order_id) tracker.known_ids_.insert(*order.order_id);
    if (order.order_chain_id) tracker.known_ids_.insert(*order.order_chain_id);
  }
  return tracker;
}

// The order already exists, so its ids are followed from the start. The outcome shows the order
// id, or the chain id when there is none.
OrderTracker OrderTracker::cancel(std::string account_id, const Order& order,
                                  const BrokerCapabilities& broker) {
  OrderTracker tracker(Kind::Cancel, std::move(account_id), broker);
  if (order.order_id) tracker.followed_ids_.insert(*order.order_id);
  if (order.order_chain_id) tracker.followed_ids_.insert(*order.order_chain_id);
  tracker.outcome_.order_id = order.order_id ? order.order_id : order.order_chain_id;
  tracker.outcome_.order = order;
  return tracker;
}

// Set up like a cancel, then switched over. changed_ has to be set here, because on_order_report
// dereferences it for every Modify that is neither rejected nor final.
OrderTracker OrderTracker::modify(std::string account_id, const Order& order,
                                  const OrderRequest& changed, const BrokerCapabilities& broker) {
  OrderTracker tracker = cancel(std::move(account_id), order, broker);
  tracker.kind_ = Kind::Modify;
  tracker.changed_ = changed;
  tracker.order_type_ = changed.type;
  return tracker;
}

// Sets up a new order, then adds the position it should reduce, so the outcome can come from order
// reports or from positions lists.
OrderTracker OrderTracker::close(std::string account_id, const ClosePlan& plan,
                                 const std::vector<Order>& known_orders,
                                 const BrokerCapabilities& broker) {
  OrderRequest closing;
  closing.symbol = plan.symbol;
  // The closing side is opposite to the position: a quantity of 10 is sold, one of -10 is bought
  // back. This request is used only when the plan brings no order of its own.
  closing.side = plan.quantity > 0.0 ? OrderSide::Sell : OrderSide::Buy;
  closing.type = OrderType::Market;
  OrderTracker tracker =
      new_order(std::move(account_id), plan.order.value_or(closing), known_orders, broker);
  tracker.kind_ = Kind::Close;
  // Left unset when empty, which makes on_positions match by symbol instead.
  if (!plan.position_code.empty()) tracker.position_code_ = plan.position_code;
  tracker.position_symbol_ = plan.symbol;
  tracker.position_quantity_ = plan.quantity;
  tracker.expected_remaining_ = plan.remaining;
  return tracker;
}

// An event that names no account is taken as belonging to this one.
bool OrderTracker::for_this_account(const std::string& event_account) const {
  return event_account.empty() || event_account == account_id_;
}

bool OrderTracker::matches_order(const Order& order) const {
  // Once ids are known they alone decide; reference, symbol and side are no longer looked at.
  if (!followed_ids_.empty()) {
    return (order.order_id && followed_ids_.contains(*order.order_id)) ||
           (order.order_chain_id && followed_ids_.contains(*order.order_chain_id));
  }
  // A cancel or modify without ids matches nothing, since guessing by symbol could pick a
  // different order.
  if (kind_ == Kind::Cancel || kind_ == Kind::Modify || !symbol_ || !side_) return false;
  if (order.account && !order.account->empty() && *order.account != account_id_) return false;
  // The reference it went out with names it; another reference names
  // another order.
  if (!client_ref_.empty() && order.client_order_id && !order.client_order_id->empty()) {
    return *order.client_order_id == client_ref_ && (order.order_id || order.order_chain_id);
  }
  // The fallback when either reference is missing: same symbol and side, at least one id, and no
  // id that was known before sending.
  if (order.instrument != symbol_ || order.side != side_) return false;
  if (!order.order_id && !order.order_chain_id) return false;
  return !(order.order_id && known_ids_.contains(*order.order_id)) &&
         !(order.order_chain_id && known_ids_.contains(*order.order_chain_id));
}

// The first id stays the one reported; later ones only widen what is recognised.
void OrderTracker::follow(const std::string& id) {
  followed_ids_.insert(id);
  if (!outcome_.order_id) outcome_.order_id = id;
}

// An error with neither an unknown outcome nor a broker reason leaves the tracker as it was.
void OrderTracker::on_answer(const Result<OrderAck>& answer) {
  if (!answer) {
    const Error& error = answer.error();
    if (error.outcome_unknown()) {
      // The request may have reached the broker, so this is no rejection; events can still settle
      // the outcome.
      answer_lost_ = true;
    } else if (!error.broker_reason().empty()) {
      reject(std::string(text::first_chars(error.broker_reason(), kReasonChars)));
    }
    return;
  }
  const OrderAck& ack = *answer;
  // For a cancel or modify the ids of the original order stay the ones to follow, so ids in the
  // answer are not taken over.
  if (kind_ != Kind::Cancel && kind_ != Kind::Modify) {
    if (!ack.client_ref.empty()) client_ref_ = ack.client_ref;
    if (ack.order_id) follow(*ack.order_id);
    if (ack.order_chain_id) followed_ids_.insert(*ack.order_chain_id);
  }
  // The reason may be empty here; the state is then Rejected but not settled, and a later report
  // or notice can supply it.
  if (ack.status == OrderStatus::Rejected)
    reject(std::string(text::first_chars(ack.reason, kReasonChars)));
}

void OrderTracker::on_event(const BrokerEvent& event) {
  if (const auto* orders = std::get_if<event::Orders>(&event)) {
    on_orders(*orders);
  } else if (const auto* positions = std::get_if<event::Positions>(&event)) {
    on_positions(*positions);
  } else if (const auto* notice = std::get_if<event::Notice>(&event)) {
    on_notice(*notice);
  }
}

void OrderTracker::on_orders(const event::Orders& orders) {
  if (!for_this_account(orders.account_id)) return;
  // A first pass by reference alone. Otherwise an order earlier in the list that matches only by
  // symbol and side could be taken before the one carrying the reference.
  if (followed_ids_.empty() && !client_ref_.empty()) {
    for (const Order& order : orders.orders) {
      if (order.client_order_id == client_ref_ && matches_order(order)) {
        on_order_report(order);
        return;
      }
    }
  }
  for (const Order& order : orders.orders) {
    if (matches_order(order)) {
      on_order_report(order);
      return;
    }
  }
  // Absence counts only after the order has been listed once, because a list may have been made
  // before a new order reached it. A cancel needs no such sighting, as its order existed
  // beforehand.
  if (lists_complete_ && !followed_ids_.empty() && (seen_in_list_ || kind_ == Kind::Cancel))
    on_order_gone();
}

void OrderTracker::on_order_report(const Order& order) {
  // Pins the ids, so an order first found by symbol and side is recognised by id from now on.
  if (order.order_id) follow(*order.order_id);
  if (order.order_chain_id) followed_ids_.insert(*order.order_chain_id);
  seen_in_list_ = true;
  outcome_.order = order;
  // A late report still refreshes the stored order but cannot undo a final state or a reduction
  // already seen.
  if (is_final(outcome_.state) || outcome_.state == OrderState::PositionReduced) return;

  const OrderState reported = order_state_of(order);
  switch (kind_) {
    case Kind::NewOrder:
      if (reported == OrderState::Rejected) {
        reject(reported_reason(order));
      } else {
        outcome_.state = reported;
      }
      return;
    case Kind::Cancel:
      if (reported == OrderState::Rejected) {
        reject(reported_reason(order));
      } else if (is_final(reported)) {
        // Filled is possible here too, when the order executed before the cancel took effect.
        // Working or pending reports only mean that the cancel has not shown yet, so they change
        // nothing.
        outcome_.state = reported;
      }
      return;
    case Kind::Modify:
      if (reported == OrderState::Rejected) {
        // No reason is taken from the report, so unless one is already stored the tracker goes on
        // waiting for it.
        reject({});
      } else if (is_final(reported) || shows(order, *changed_)) {
        // Short of a final state, only a report showing the change confirms it.
        outcome_.state = reported;
      }
      return;
    case Kind::Close:
      // A fill is translated into what it does to the position: closing 4 of 10 expects 6 to
      // remain and gives PositionReduced, closing all 10 gives PositionClosed. Working and pending
      // reports leave the state alone.
      if (reported == OrderState::Filled) {
        outcome_.state =
            expected_remaining_ == 0.0 ? OrderState::PositionClosed : OrderState::PositionReduced;
        outcome_.remaining = expected_remaining_;
      } else if (reported == OrderState::Rejected) {
        reject(reported_reason(order));
      } else if (reported == OrderState::Cancelled) {
        outcome_.state = OrderState::Cancelled;
      }
      return;
  }
}

void OrderTracker::on_order_gone() {
  // Off the book after a cancel: cancelled. A new or closing order that
  // leaves the list keeps what was last heard of it.
  if (kind_ == Kind::Cancel && !is_final(outcome_.state)) outcome_.state = OrderState::Cancelled;
}

void OrderTracker::on_positions(const event::Positions& positions) {
  if (kind_ != Kind::Close || !for_this_account(positions.account_id)) return;
  // PositionReduced is not in this list, so later positions can still update the remainder or
  // close it.
  if (outcome_.state == OrderState::Rejected || outcome_.state == OrderState::Cancelled ||
      outcome_.state == OrderState::PositionClosed) {
    return;
  }
  const Position* found = nullptr;
  for (const Position& position : positions.positions) {
    if (position.account_id && !position.account_id->empty() && *position.account_id != account_id_)
      continue;
    // The position code, when known, picks out one position even where several share a symbol.
    const bool same = position_code_ ? position.position_key &&
                                           position.position_key->position_code == position_code_
                                     : position.symbol == position_symbol_;
    if (same) {
      found = &position;
      break;
    }
  }
  if (found == nullptr) {
    // Only a list known to be complete tells that the position is gone
    // (an IBKR poll that failed comes as an empty list).
    if (lists_complete_) {
      outcome_.state = OrderState::PositionClosed;
      outcome_.remaining = 0.0;
    }
    return;
  }
  const double quantity = found->quantity.value_or(0.0);
  if (quantity == 0.0) {
    outcome_.state = OrderState::PositionClosed;
    outcome_.remaining = 0.0;
  } else if ((quantity > 0.0) == (position_quantity_ > 0.0) &&
             std::fabs(quantity) < std::fabs(position_quantity_) &&
             !same_quantity(quantity, position_quantity_)) {
    outcome_.state = OrderState::PositionReduced;
    outcome_.remaining = quantity;
  }
}

// Notices are matched by id alone, so one that comes before any id is followed is passed over.
void OrderTracker::on_notice(const event::Notice& notice) {
  // An order notice is the broker refusing or failing something about the
  // order (the adapters pass its warnings as Info).
  if (notice.kind != event::Notice::Kind::Order || !followed_ids_.contains(notice.order_id)) return;
  reject(std::string(text::first_chars(notice.text, kReasonChars)));
}

// The first reason given is kept, and one arriving after the rejection still fills the gap. A
// filled order or closed position is not turned back into a rejection.
void OrderTracker::reject(std::string reason) {
  if (!reason.empty() && outcome_.reason.empty()) outcome_.reason = std::move(reason);
  if (outcome_.state == OrderState::Filled || outcome_.state == OrderState::PositionClosed) return;
  outcome_.state = OrderState::Rejected;
}

// Settled means that nothing more is worth waiting for, not that the request succeeded; accepted()
// tells that.
bool OrderTracker::settled() const {
  switch (outcome_.state) {
    case OrderState::Filled:
    case OrderState::Cancelled:
    case OrderState::PositionClosed:
      return true;
    case OrderState::Rejected:
      return !outcome_.reason.empty();
    case OrderState::Working:
      // An order other than a market order may rest on the book for long, so working is its end
      // here; a market order is followed further. A modify reaches this state only through a
      // report that shows the change.
      return (kind_ == Kind::NewOrder && order_type_ != OrderType::Market) || kind_ == Kind::Modify;
    case OrderState::PositionReduced:
      // With 6 expected to remain, 8 keeps waiting while 6 or 5 settles. Signs are dropped so that
      // short positions work the same way.
      return outcome_.remaining &&
             (std::fabs(*outcome_.remaining) <= std::fabs(expected_remaining_) ||
              same_quantity(*outcome_.remaining, expected_remaining_));
    case OrderState::Pending:
      return kind_ == Kind::Modify;
    case OrderState::NotConfirmed:
      return false;
  }
  return false;
}

bool OrderTracker::awaiting_reason() const {
  return outcome_.state == OrderState::Rejected && outcome_.reason.empty();
}

// Success depends on the kind: Filled is a success for a new order, but for a cancel or modify it
// means that the order executed first.
bool OrderTracker::accepted() const {
  switch (kind_) {
    case Kind::NewOrder:
      return outcome_.state == OrderState::Pending || outcome_.state == OrderState::Working ||
             outcome_.state == OrderState::Filled;
    case Kind::Cancel:
      return outcome_.state == OrderState::Cancelled;
    case Kind::Close:
      return outcome_.state == OrderState::PositionClosed ||
             outcome_.state == OrderState::PositionReduced;
    case Kind::Modify:
      return outcome_.state == OrderState::Working || outcome_.state == OrderState::Pending;
  }
  return false;
}

FollowEnd follow_outcome(BrokerEvents& events, AppState& state, OrderTracker& tracker,
                         std::chrono::steady_clock::time_point deadline,
                         std::chrono::milliseconds reason_grace,
                         const std::function<bool()>& interrupted) {
  return follow_outcomes(events, state, {&tracker}, deadline, reason_grace, interrupted);
}

// The caller keeps ownership of the trackers, which must outlive the call. Their outcomes hold the
// results; the return value only tells why the waiting ended.
FollowEnd follow_outcomes(BrokerEvents& events, AppState& state,
                          const std::vector<OrderTracker*>& trackers,
                          std::chrono::steady_clock::time_point deadline,
                          std::chrono::milliseconds reason_grace,
                          const std::function<bool()>& interrupted) {
  // How often an interruption is looked for.
  constexpr auto kInterruptCheck = std::chrono::milliseconds(100);
  const auto all_settled = [&] {
    // An empty list of trackers counts as settled at once.
    return std::all_of(trackers.begin(), trackers.end(),
                       [](const OrderTracker* t) { return t->settled(); });
  };
  // Once all that is left is the reason of a rejection, it gets the grace
  // time, which may run past the deadline.
  const auto only_reasons_left = [&] {
    return std::all_of(trackers.begin(), trackers.end(),
                       [](const OrderTracker* t) { return t->settled() || t->awaiting_reason(); });
  };
  std::optional<std::chrono::steady_clock::time_point> reason_deadline;
  for (;;) {
    if (all_settled()) return FollowEnd::Settled;
    if (interrupted && interrupted()) return FollowEnd::Interrupted;
    // Set once, so further events do not extend it. From then on it replaces the deadline in both
    // directions: a grace of 2 s ends after 2 s, whether the deadline was 10 s or half a second
    // away.
    if (only_reasons_left() && !reason_deadline)
      reason_deadline = std::chrono::steady_clock::now() + reason_grace;
    const auto until = reason_deadline ? *reason_deadline : deadline;
    // The wait is cut into slices so that interrupted() is asked at least about every 100 ms, even
    // on a silent stream.
    const auto slice =
        interrupted ? std::min(until, std::chrono::steady_clock::now() + kInterruptCheck) : until;
    auto received = events.recv_until(slice);
    if (received.status == RecvStatus::Disconnected) return FollowEnd::StreamEnded;
    if (received.status != RecvStatus::Ok) {
      // Only a slice ran out, not the time allowed, so the checks above run again.
      if (std::chrono::steady_clock::now() < until) continue;
      // A rejection whose reason never came is still a known outcome, so it ends as settled and
      // not as a timeout.
      return only_reasons_left() ? FollowEnd::Settled : FollowEnd::TimedOut;
    }
    // The order matters: trackers read the event after complete() has worked on it and before
    // apply() takes it by move.
    state.complete(*received.value);
    for (OrderTracker* tracker : trackers) tracker->on_event(*received.value);
    state.apply(std::move(*received.value));
  }
}

}  // namespace vexmoor
