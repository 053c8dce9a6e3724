// What the live screen knows beside the AppState, and how each item of the
// session supervisor changes the two (the update step of the screen).
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "status_text.hpp"
#include "vexmoor/state.hpp"
#include "vexmoor/supervisor.hpp"

namespace vexmoor::cli::tui {

// The notices and diagnostics kept for the messages pane.
inline constexpr std::size_t kMaxMessages = 100;

struct WatchView {
  std::string broker;                // "dxtrade" or "ibkr"
  std::string endpoint;              // where it connects
  std::vector<std::string> watched;  // the symbols of the quotes pane; empty: every known quote
  ConnectionState connection;        // the latest change of our own connection
  // The broker's own connectivity from its latest notice, until a fresh state.
  std::optional<ConnectionState> broker_connectivity;
  std::string last_event_time;       // clock text of the latest event, empty before any
  std::deque<std::string> messages;  // newest last
  // The room the account's risk rules leave, or their lock; absent without
  // rules for the account.
  std::optional<ToneText> risk;
};

void add_message(WatchView& view, std::string message);

// Applies one item; `clock_text` is the time to show for an event. True
// when the screen may show something new. SessionEnded changes nothing here:
// the caller ends the screen.
bool update(AppState& state, WatchView& view, SupervisorItem item, std::string_view clock_text);

}  // namespace vexmoor::cli::tui
