// Planning, sending and judging a flatten of the current account.
#include "vexmoor/flatten.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace vexmoor {
namespace {

// An order or position that names no account counts as this account's, so it is flattened and
// reported rather than passed over.
bool of_account(const std::optional<std::string>& account, const std::string& account_id) {
  return !account || account->empty() || *account == account_id;
}

// Falls back to the symbol, which plan_close accepts as a target as well.
std::string position_code_of(const Position& position) {
  if (position.position_key && position.position_key->position_code)
    return *position.position_key->position_code;
  return position.symbol.value_or("");
}

// Either id is enough. Each is tested for presence first, since two absent ids would compare equal
// and make unrelated orders look the same.
bool same_order(const Order& a, const Order& b) {
  return (a.order_id && a.order_id == b.order_id) ||
         (a.order_chain_id && a.order_chain_id == b.order_chain_id);
}

std::string number(double value) { return fmt::format("{}", value); }

}  // namespace

// Collects the cancels and closes that the scope asks for and sends nothing. One position that
// cannot be planned fails the whole plan, so a flatten does not start with a position left out.
Result<FlattenPlan> plan_flatten(const AppState& state, const std::string& account_id,
                                 FlattenScope scope) {
  FlattenPlan plan;
  plan.account_id = account_id;
  plan.scope = scope;
  if (scope != FlattenScope::PositionsOnly) {
    for (const Order& order : state.orders) {
      if (of_account(order.account, account_id) && is_pending(order)) plan.cancels.push_back(order);
    }
    // Moves bracket children ahead of the other orders and keeps the order within each group:
    // parent, child A, plain, child B becomes child A, child B, parent, plain.
    std::stable_partition(plan.cancels.begin(), plan.cancels.end(), is_bracket_child);
  }
  if (scope != FlattenScope::OrdersOnly) {
    for (const Position& position : state.positions) {
      if (!of_account(position.account_id, account_id)) continue;
      // Flat positions must be skipped here: plan_close does not count them as open, and its
      // NotFound error would fail the whole flatten.
      if (!position.quantity || !std::isfinite(*position.quantity) || *position.quantity == 0.0)
        continue;
      // Each position is looked up again by its code and planned as a whole close.
      auto close = plan_close(state.positions, state.instruments, account_id,
                              position_code_of(position), false);
      if (!close) return std::move(close).error();
      plan.closes.push_back(std::move(*close));
    }
  }
  return plan;
}

// Sends the cancels, then the closes, one at a time, and returns a step for each, including those
// held back. The caller reads from the steps what was sent and how it was answered.
std::vector<FlattenStep> send_flatten(const BrokerHandle& handle, const FlattenPlan& plan,
                                      const std::vector<Order>& known_orders,
                                      const BeforeFlattenStep& before_send) {
  const BrokerCapabilities broker = handle.capabilities();
  std::vector<FlattenStep> steps;
  std::optional<std::string> stopped;  // why nothing more goes out
  const auto send_step = [&](FlattenStep step, const std::function<Result<OrderAck>()>& send) {
    // The ref is set before before_send runs, so the callback sees the step under its final ref.
    // Steps that are held back get one too.
    step.ref = handle.new_client_ref();
    if (!stopped && before_send) {
      // A refusal from before_send holds back this step and all that follow. If it refuses the
      // second of five, one is sent and four carry the same reason; the callback is not asked
      // again.
      if (auto ready = before_send(step); !ready) stopped = ready.error().text();
    }
    if (stopped) {
      step.not_sent = *stopped;
      step.answer = *stopped;
      steps.push_back(std::move(step));
      return;
    }
    // A failed answer does not set stopped, so the steps after it still go out.
    const Result<OrderAck> answer = send();
    step.sent = true;
    step.tracker.on_answer(answer);
    step.answer = answer ? answer->answer : answer.error().text();
    // An error that the tracker takes neither for a rejection nor for a lost answer is also noted
    // in not_sent, although sent is true. Readers of a step need to look at both.
    if (!answer && step.tracker.outcome().state != OrderState::Rejected &&
        !step.tracker.answer_lost()) {
      step.not_sent = answer.error().text();
    }
    steps.push_back(std::move(step));
  };
  for (const Order& order : plan.cancels) {
    send_step({FlattenStep::Kind::Cancel,
               {},
               order,
               std::nullopt,
               OrderTracker::cancel(plan.account_id, order, broker),
               {},
               std::nullopt},
              [&] { return handle.cancel(plan.account_id, cancel_id(order)); });
  }
  for (const ClosePlan& close : plan.closes) {
    send_step({FlattenStep::Kind::Close,
               {},
               std::nullopt,
               close,
               OrderTracker::close(plan.account_id, close, known_orders, broker),
               {},
               std::nullopt},
              [&] { return send_close(handle, close); });
  }
  return steps;
}

// Names what is left in the plan's scope, judged from the steps' trackers and the current state.
// An empty list means that nothing was found open.
std::vector<std::string> still_open(const FlattenPlan& plan, const std::vector<FlattenStep>& steps,
                                    const AppState& state, const BrokerCapabilities& broker) {
  std::vector<std::string> open;
  if (plan.scope != FlattenScope::PositionsOnly) {
    for (const Order& order : state.orders) {
      if (!of_account(order.account, plan.account_id) || !is_pending(order)) continue;
      // An accepted cancel counts as done even while the state still lists the order as pending.
      // Orders that arrived after planning have no step and are reported.
      const bool cancelled = std::any_of(steps.begin(), steps.end(), [&](const FlattenStep& step) {
        return step.order && same_order(*step.order, order) && step.tracker.accepted();
      });
      if (!cancelled)
        open.push_back("order " + order.order_id.value_or(order.order_chain_id.value_or("?")));
    }
  }
  if (plan.scope != FlattenScope::OrdersOnly) {
    // A planned position stays on the list until its tracker reports it closed. A step that was
    // held back is therefore reported as well.
    for (const FlattenStep& step : steps) {
      if (step.plan && step.tracker.outcome().state != OrderState::PositionClosed) {
        open.push_back(fmt::format("position {} {}", step.plan->name, number(step.plan->quantity)));
      }
    }
    // Where the stream's lists are whole, a position that opened meanwhile
    // shows too.
    if (broker.stream_lists_complete) {
      for (const Position& position : state.positions) {
        if (!of_account(position.account_id, plan.account_id) ||
            position.quantity.value_or(0.0) == 0.0)
          continue;
        const std::string code = position_code_of(position);
        // Planned positions were judged by their steps above; without this test they would be
        // listed twice.
        const bool planned =
            std::any_of(plan.closes.begin(), plan.closes.end(),
                        [&](const ClosePlan& close) { return close.position_code == code; });
        if (!planned)
          open.push_back(fmt::format("position {} {}", code, number(*position.quantity)));
      }
    }
  }
  return open;
}

}  // namespace vexmoor
