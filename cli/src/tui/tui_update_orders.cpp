// update(): the answers of a cancel-and-replace and of a flatten, whose
// requests are then followed like every other.
#include <algorithm>

#include <fmt/format.h>

#include "tui/tui_update_steps.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli::tui {

void on_replace_answer(const Step& step, ReplaceAnswered& answered) {
  auto& actions = step.model.actions;
  const auto forget = [&](int id) {
    std::erase_if(actions, [&](const TrackedAction& action) { return action.id == id; });
  };
  if (!answered.sent) {
    step.error(fmt::format("Nothing sent: {}", answered.cancel.error().text()));
    forget(answered.id);
    forget(answered.order_id);
    return;
  }
  answer_action(step, answered.id, answered.cancel, answered.cancel_ref);
  if (!answered.placed) {
    // The order stays as it was, or its fate is unknown: nothing is placed
    // beside it.
    step.error(
        "The new order was not placed: the cancel was not confirmed; the orders pane shows what "
        "the broker "
        "has");
    forget(answered.order_id);
    return;
  }
  answer_action(step, answered.order_id, *answered.placed, answered.order_ref);
}

namespace {

// What a flatten's request would have done, as the account's open items.
std::string open_item(bool cancel, const std::optional<Order>& order,
                      const std::optional<ClosePlan>& plan) {
  if (cancel) return "order " + cancel_id(*order);
  return fmt::format("position {} {}", plan->name, plan->quantity);
}

}  // namespace

void on_flatten_answer(const Step& step, FlattenAnswered& answered) {
  if (!answered.sent) {
    step.error("Nothing sent: " + answered.not_sent);
    return;
  }
  FlattenFollow follow{answered.account_id, {}, {}};
  for (FlattenStep& sent : answered.steps) {
    const bool cancel = sent.kind == FlattenStep::Kind::Cancel;
    if (sent.not_sent) {
      step.error(fmt::format(
          "Sending the {} failed: {}",
          cancel ? "cancel of order " + cancel_id(*sent.order) : "close of " + sent.plan->name,
          *sent.not_sent));
      follow.still_open.push_back(open_item(cancel, sent.order, sent.plan));
      continue;
    }
    TrackedAction action{step.next_id(),
                         cancel ? TrackedAction::Kind::Cancel : TrackedAction::Kind::Close,
                         sent.plan, std::move(sent.tracker)};
    action.ref = sent.ref;
    action.symbol = cancel ? sent.order->instrument.value_or("") : sent.plan->symbol;
    action.preview =
        cancel ? "cancel of order " + cancel_id(*sent.order) : "close of " + sent.plan->name;
    action.answered = true;
    action.give_up_ms = step.now_ms + kFollowMs;
    action.open_item = open_item(cancel, sent.order, sent.plan);
    follow.action_ids.push_back(action.id);
    step.model.actions.push_back(std::move(action));
  }
  step.model.flatten_follow = std::move(follow);
  say_whether_flat(step);
}

void note_flatten_action_ended(const Step& step, const TrackedAction& action) {
  auto& follow = step.model.flatten_follow;
  if (!follow) return;
  const auto found = std::find(follow->action_ids.begin(), follow->action_ids.end(), action.id);
  if (found == follow->action_ids.end()) return;
  follow->action_ids.erase(found);
  const bool done = action.kind == TrackedAction::Kind::Cancel
                        ? action.shown == OrderState::Cancelled
                        : action.shown == OrderState::PositionClosed;
  if (!done) follow->still_open.push_back(action.open_item);
}

void say_whether_flat(const Step& step) {
  auto& follow = step.model.flatten_follow;
  if (!follow || !follow->action_ids.empty()) return;
  if (follow->still_open.empty()) {
    step.info(fmt::format("Account {} is flat.", terminal_safe(follow->account_id)));
  } else {
    std::string items;
    for (const std::string& item : follow->still_open) {
      items += (items.empty() ? "" : ", ") + terminal_safe(item);
    }
    step.error("Still open: " + items);
  }
  follow.reset();
}

}  // namespace vexmoor::cli::tui
