// `watch` away from a terminal: one line per applied event, readable or as
// JSON Lines ({"event": name, ...payload}).
#pragma once

#include <string>
#include <vector>

#include "vexmoor/events.hpp"
#include "vexmoor/state.hpp"
#include "vexmoor/supervisor.hpp"

namespace vexmoor::cli {

// The events that build `state` from an empty one: its accounts, the current
// account's metrics (when known), positions and orders, the instruments and
// short-locate destinations (when any), and one quote per symbol in symbol
// order. How a (re)connect's fresh state is shown.
std::vector<BrokerEvent> state_as_events(const AppState& state);

// The event's kind as its JSON lines name it: "Accounts", "Quote", ...
std::string_view event_name(const BrokerEvent& event);

// One readable line, without line feed, beginning with the event's name;
// texts from the broker made safe for a terminal.
std::string event_line(const BrokerEvent& event);

// One JSON object: "event" first, then the payload's members.
std::string event_json(const BrokerEvent& event);

// The JSON of the connection changes that go to standard output beside the
// events, Disconnected (with its reason) and Reconnected, as connection_line
// (status_text.hpp) writes them readably; empty for the others.
std::string connection_json(const ConnectionState& state);

// What an item of the supervisor puts on standard output, one entry per
// line (without line feeds): the events of a fresh state, an event, or a
// Disconnected / Reconnected line; readable or JSON.
std::vector<std::string> item_lines(const SupervisorItem& item, bool json);

}  // namespace vexmoor::cli
