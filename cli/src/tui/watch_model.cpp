#include "tui/watch_model.hpp"

#include <utility>
#include <variant>

#include "status_text.hpp"
#include "watch_lines.hpp"

namespace vexmoor::cli::tui {

void add_message(WatchView& view, std::string message) {
  view.messages.push_back(std::move(message));
  while (view.messages.size() > kMaxMessages) view.messages.pop_front();
}

bool update(AppState& state, WatchView& view, SupervisorItem item, std::string_view clock_text) {
  if (auto* fresh = std::get_if<FreshState>(&item)) {
    state = std::move(fresh->state);
    view.broker_connectivity.reset();
    return true;
  }
  if (auto* event = std::get_if<BrokerEvent>(&item)) {
    view.last_event_time = clock_text;
    if (std::holds_alternative<event::Notice>(*event)) add_message(view, event_line(*event));
    state.apply(std::move(*event));
    return true;
  }
  if (auto* change = std::get_if<ConnectionState>(&item)) {
    if (is_broker_connectivity(*change)) {
      view.broker_connectivity = std::move(*change);
    } else {
      view.connection = std::move(*change);
    }
    return true;
  }
  return false;
}

}  // namespace vexmoor::cli::tui
