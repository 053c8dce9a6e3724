// Getting flat: cancelling every pending order of the current account and
// closing every position, for any front end. Only the current account's
// orders and positions are touched, one request each, cancels first, so
// that no stop of a position fills after its close.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vexmoor/broker.hpp"
#include "vexmoor/error.hpp"
#include "vexmoor/order_tracker.hpp"
#include "vexmoor/state.hpp"
#include "vexmoor/trading.hpp"

namespace vexmoor {

enum class FlattenScope { Everything, OrdersOnly, PositionsOnly };

struct FlattenPlan {
  std::string account_id;
  FlattenScope scope = FlattenScope::Everything;
  // A bracket's children come before their parent: cancelling the parent
  // first would take them along and leave their cancels refused.
  std::vector<Order> cancels;
  std::vector<ClosePlan> closes;  // whole positions

  bool empty() const { return cancels.empty() && closes.empty(); }
};

// What a flatten of `account_id` sends, from the state: its pending orders
// and its open positions (as the scope says). A position that cannot be
// planned refuses the whole flatten: nothing is sent then.
Result<FlattenPlan> plan_flatten(const AppState& state, const std::string& account_id,
                                 FlattenScope scope);

// One request of a flatten, as sent, followed by its tracker.
struct FlattenStep {
  enum class Kind { Cancel, Close };
  Kind kind = Kind::Cancel;
  std::string ref;                // the handle's new_client_ref, for the journal
  std::optional<Order> order;     // a cancel
  std::optional<ClosePlan> plan;  // a close
  OrderTracker tracker;
  std::string answer;  // the broker's answer, or the failure, as text
  // Nothing reached the broker (the send failed outright, or before_send
  // refused it): why.
  std::optional<std::string> not_sent;
  bool sent = false;  // its request went out (it may still have failed)
};

// Sends every cancel, then every close, each once and in the plan's order;
// `known_orders` are the orders known before sending. `before_send` (when
// given) is called with each step just before its request goes out (the
// journal's line); when it fails, that step and every later one are not
// sent, with its error as the reason.
using BeforeFlattenStep = std::function<Result<void>(const FlattenStep&)>;
std::vector<FlattenStep> send_flatten(const BrokerHandle& handle, const FlattenPlan& plan,
                                      const std::vector<Order>& known_orders,
                                      const BeforeFlattenStep& before_send = {});

// What is left open after the steps were followed: pending orders of the
// account that were not confirmed cancelled ("order 143"), and positions not
// confirmed closed ("position AAPL 100"), within the plan's scope. Empty:
// the account is flat (as far as the scope goes).
std::vector<std::string> still_open(const FlattenPlan& plan, const std::vector<FlattenStep>& steps,
                                    const AppState& state, const BrokerCapabilities& broker);

}  // namespace vexmoor
