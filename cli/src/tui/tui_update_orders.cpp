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

void on_flatten_answer(const Step& step, FlattenAnswered& answered) {
  if (!answered.sent) {
    step.error("Nothing sent: " + answered.not_sent);
    return;
  }
  for (FlattenStep& sent : answered.steps) {
    const bool cancel = sent.kind == FlattenStep::Kind::Cancel;
    if (sent.not_sent) {
      step.error(fmt::format(
          "Sending the {} failed: {}",
          cancel ? "cancel of order " + cancel_id(*sent.order) : "close of " + sent.plan->name,
          *sent.not_sent));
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
    step.model.actions.push_back(std::move(action));
  }
}

}  // namespace vexmoor::cli::tui
