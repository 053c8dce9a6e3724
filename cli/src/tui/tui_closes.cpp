// update(): the closes on their way, until the positions show what they did,
// and the positions asked for at once where the stream would bring them
// only with its next poll.
#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "tui/tui_lists.hpp"
#include "tui/tui_update_steps.hpp"

namespace vexmoor::cli::tui {
namespace {

// The position's quantity as the model has it now; 0 when it is gone.
double quantity_now(const Model& model, const CloseInFlight& close) {
  for (const Position* position : account_positions(model)) {
    const bool same =
        !close.position_code.empty()
            ? position->position_key && position->position_key->position_code == close.position_code
            : position->symbol == close.symbol;
    if (same) return position->quantity.value_or(0.0);
  }
  return 0.0;
}

bool shown(const Model& model, const CloseInFlight& close) {
  const double now = quantity_now(model, close);
  return std::fabs(now - close.quantity_before) >
         1e-9 * std::max(1.0, std::fabs(close.quantity_before));
}

}  // namespace

void note_close_sent(Model& model, const SendClose& close) {
  model.closes_in_flight.push_back({close.id, close.plan.name, close.plan.position_code,
                                    close.plan.symbol, close.plan.quantity, 0});
}

std::optional<std::string> close_in_flight(const Model& model, std::string_view target) {
  for (const CloseInFlight& close : model.closes_in_flight) {
    if (target == close.name || target == close.symbol ||
        (!close.position_code.empty() && target == close.position_code)) {
      return close.name;
    }
  }
  return std::nullopt;
}

void close_action_ended(const Step& step, const TrackedAction& action) {
  auto& closes = step.model.closes_in_flight;
  const auto found = std::find_if(closes.begin(), closes.end(), [&](const CloseInFlight& close) {
    return close.action_id == action.id;
  });
  if (found == closes.end()) return;
  // Refused, cancelled or given up: the position is as it was.
  if (!action.tracker.accepted()) {
    closes.erase(found);
    return;
  }
  found->until_ms = step.now_ms + kFollowMs;
}

void settle_closes(const Step& step) {
  Model& model = step.model;
  std::erase_if(model.closes_in_flight, [&](const CloseInFlight& close) {
    if (close.until_ms == 0) return false;  // still followed
    return shown(model, close) || step.now_ms >= close.until_ms;
  });
}

void refresh_positions(const Step& step) {
  if (!step.model.capabilities.positions_on_request) return;
  const std::optional<std::string> account = step.model.state.current_account_id();
  if (!account || account->empty()) return;
  const bool asked = std::any_of(
      step.commands.begin(), step.commands.end(),
      [](const Command& command) { return std::holds_alternative<RefreshPositions>(command); });
  if (!asked) step.commands.push_back(RefreshPositions{*account});
}

}  // namespace vexmoor::cli::tui
