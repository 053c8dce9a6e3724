// Following a sent order, cancel or close to its outcome: a state machine
// over the broker's typed answer (OrderAck, or an Error with its code) and
// the stream's events, in arrival order. Any front end that sends orders
// uses it; it reads no broker's wire texts.
//
//   OrderTracker tracker = OrderTracker::new_order(account, request, state.orders,
//   handle.capabilities()); tracker.on_answer(place(*handle, request)); while (!tracker.settled()
//   && ...) tracker.on_event(next_event); tracker.outcome();  // WORKING, FILLED, REJECTED with its
//   reason, ... or NotConfirmed
//
// Matching: the answer's order id names the order. Without one, the order
// that carries the request's client reference is it, else the first order
// of this symbol and side that was not among the orders known before
// sending.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vexmoor/broker.hpp"
#include "vexmoor/error.hpp"
#include "vexmoor/events.hpp"
#include "vexmoor/state.hpp"
#include "vexmoor/trading.hpp"
#include "vexmoor/types.hpp"

namespace vexmoor {

enum class OrderState {
  NotConfirmed,  // nothing decisive heard yet
  Pending,       // accepted, not yet on the book
  Working,       // on the book
  Filled,
  Rejected,
  Cancelled,
  PositionClosed,
  PositionReduced,
};

// "PENDING", "WORKING", "FILLED", "REJECTED", "CANCELLED", "CLOSED",
// "REDUCED"; empty for NotConfirmed.
std::string_view order_state_name(OrderState state);

// What an order's status means (order_status); an unknown status counts as
// Pending while the order is not final.
OrderState order_state_of(const Order& order);

struct OrderOutcome {
  OrderState state = OrderState::NotConfirmed;
  std::optional<std::string> order_id;  // once the order is known
  std::optional<Order> order;           // its latest report
  std::string reason;                   // why it was rejected, as the broker said
  std::optional<double> remaining;      // close: the quantity left (0 once closed)
};

class OrderTracker {
 public:
  // A new order of `account_id`; `known_orders` are the orders known before
  // sending. `broker` tells whether its stream's lists are whole.
  static OrderTracker new_order(std::string account_id, const OrderRequest& request,
                                const std::vector<Order>& known_orders,
                                const BrokerCapabilities& broker);
  // The cancel of `order`.
  static OrderTracker cancel(std::string account_id, const Order& order,
                             const BrokerCapabilities& broker);
  // The change of `order` to `changed` (the whole order as it should
  // stand): confirmed once the broker reports the order with the new
  // prices and quantity, still open.
  static OrderTracker modify(std::string account_id, const Order& order,
                             const OrderRequest& changed, const BrokerCapabilities& broker);
  // The close of a position, whole (plan.order absent) or in part. A closing
  // order, the one planned or the one the broker sends for a close request,
  // is followed like a new order.
  static OrderTracker close(std::string account_id, const ClosePlan& plan,
                            const std::vector<Order>& known_orders,
                            const BrokerCapabilities& broker);

  // The broker's answer to the request: an acknowledgement, or a failure
  // whose code and outcome_unknown() say what became of the request.
  void on_answer(const Result<OrderAck>& answer);
  void on_event(const BrokerEvent& event);

  // Nothing later will change the outcome (a resting LIMIT order counts once
  // it works; a MARKET order waits for its fill).
  bool settled() const;
  // Rejected, and the broker's reason not yet heard: worth a short wait.
  bool awaiting_reason() const;
  // The request may have reached the broker but its answer was lost (a
  // time-out, the connection dropped after writing, a gateway's 5xx): the
  // outcome is found on the stream, or stays unknown; it is never a failure.
  bool answer_lost() const { return answer_lost_; }
  const OrderOutcome& outcome() const { return outcome_; }
  // The broker accepted: working, pending or filled for a new order,
  // cancelled for a cancel, the position gone or reduced for a close, the
  // order open with its new figures for a modify.
  bool accepted() const;

 private:
  enum class Kind { NewOrder, Cancel, Close, Modify };

  OrderTracker(Kind kind, std::string account_id, const BrokerCapabilities& broker);

  bool for_this_account(const std::string& event_account) const;
  bool matches_order(const Order& order) const;
  void follow(const std::string& id);
  void on_orders(const event::Orders& orders);
  void on_positions(const event::Positions& positions);
  void on_notice(const event::Notice& notice);
  void on_order_report(const Order& order);
  void on_order_gone();
  void reject(std::string reason);

  Kind kind_;
  std::string account_id_;
  bool lists_complete_ = false;
  bool answer_lost_ = false;
  // The order followed: by id once known, else by symbol and side among
  // orders not known before sending.
  std::set<std::string> followed_ids_;
  std::string client_ref_;
  std::optional<std::string> symbol_;
  std::optional<std::string> side_;
  OrderType order_type_ = OrderType::Market;
  std::set<std::string> known_ids_;
  bool seen_in_list_ = false;
  // Close: the position followed.
  std::optional<std::string> position_code_;
  std::string position_symbol_;
  double position_quantity_ = 0.0;
  double expected_remaining_ = 0.0;
  // Modify: the figures the order should show.
  std::optional<OrderRequest> changed_;
  OrderOutcome outcome_;
};

enum class FollowEnd {
  Settled,      // the tracker settled
  TimedOut,     // the deadline passed first
  StreamEnded,  // the stream ended first
  Interrupted,  // `interrupted` said so (Ctrl-C)
};

// Applies events from `events` to `state` and feeds them to `tracker` until
// it settles, `deadline` passes, the stream ends or `interrupted` (asked
// several times a second when given) says to stop; a rejection still
// waiting for its reason gets `reason_grace` more.
FollowEnd follow_outcome(BrokerEvents& events, AppState& state, OrderTracker& tracker,
                         std::chrono::steady_clock::time_point deadline,
                         std::chrono::milliseconds reason_grace = std::chrono::milliseconds(1000),
                         const std::function<bool()>& interrupted = {});
// The same for several requests followed at once, until every one settles
// (a rejection's reason waited for once only reasons are left).
FollowEnd follow_outcomes(BrokerEvents& events, AppState& state,
                          const std::vector<OrderTracker*>& trackers,
                          std::chrono::steady_clock::time_point deadline,
                          std::chrono::milliseconds reason_grace = std::chrono::milliseconds(1000),
                          const std::function<bool()>& interrupted = {});

}  // namespace vexmoor
