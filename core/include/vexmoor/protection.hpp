// Following an entry's stop-loss and take-profit until they work on the
// book: a state machine over the broker's answer and the stream's events,
// beside the entry's own OrderTracker.
//
//   ProtectionTracker protection(account, request, state.orders);
//   protection.on_answer(answer);            // IBKR names the children at once
//   protection.on_entry(entry.outcome());    // once the entry's tracker settled
//   follow_protection(events, state, protection, deadline);
//   protection.report().live();
//
// Matching: the ids the answer gave; else a bracket child of the entry
// (IBKR: parentId), or, as DXtrade lists an order's protection, a new order
// of the symbol on the other side: a STOP at the stop-loss price, a LIMIT at
// the take-profit price.
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vexmoor/channel.hpp"
#include "vexmoor/events.hpp"
#include "vexmoor/order_tracker.hpp"
#include "vexmoor/orders.hpp"
#include "vexmoor/state.hpp"

namespace vexmoor {

struct ProtectionLeg {
  enum class Kind { StopLoss, TakeProfit };
  Kind kind = Kind::StopLoss;
  double price = 0.0;
  std::optional<std::string> order_id;  // once known
  OrderState state = OrderState::NotConfirmed;
  std::string reason;  // a rejection's, as the broker gave it
};

struct ProtectionReport {
  std::vector<ProtectionLeg> legs;  // the stop-loss first
  bool entry_filled = false;
  // The entry filled and every leg works on the book.
  bool live() const;
  // A leg was refused or left the book without doing its work.
  bool failed() const;
};

class ProtectionTracker {
 public:
  // `entry` carries the protection; `known_orders` are the orders known
  // before sending.
  ProtectionTracker(std::string account_id, const OrderRequest& entry,
                    const std::vector<Order>& known_orders);

  void on_answer(const Result<OrderAck>& answer);
  // The entry's outcome so far: its id, and whether it filled.
  void on_entry(const OrderOutcome& entry);
  void on_event(const BrokerEvent& event);

  // Nothing more to wait for: every leg works, or one failed; while the
  // entry rests, every leg the broker named at once has been reported.
  bool settled() const;
  const ProtectionReport& report() const { return report_; }

 private:
  ProtectionLeg* leg_for(const Order& order);
  void on_report(ProtectionLeg& leg, const Order& order);

  std::string account_id_;
  std::string symbol_;
  std::string other_side_;
  std::optional<std::string> entry_id_;
  std::set<std::string> known_ids_;
  ProtectionReport report_;
};

// Applies events from `events` to `state` and feeds them to `tracker` until
// it settles, `deadline` passes, the stream ends or `interrupted` (asked
// several times a second when given) says to stop.
FollowEnd follow_protection(BrokerEvents& events, AppState& state, ProtectionTracker& tracker,
                            std::chrono::steady_clock::time_point deadline,
                            const std::function<bool()>& interrupted = {});

}  // namespace vexmoor
