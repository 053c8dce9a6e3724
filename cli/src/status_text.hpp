// The words the front ends show for times and for the connection: one module,
// so that the forms stay one. Each front end keeps its own wording where it
// has one today (the screens' rows are narrower than a log line); all of it
// is made here, from the same pieces.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexmoor/supervisor.hpp"

namespace vexmoor::cli {

// --- times --------------------------------------------------------------

// A duration in seconds as typed: "2 s", "0.5 s".
std::string seconds_text(std::chrono::milliseconds duration);
// How long ago: "12 s", "3 min", "2 h".
std::string age_text(std::int64_t age_ms);
// The age of a quote: seconds up to two minutes, then minutes: "12 s",
// "119 s", "3 min".
std::string quote_age_text(std::int64_t age_ms);
// The local time of day "14:03:07"; absent when the system cannot say.
std::optional<std::string> local_clock_text(std::int64_t epoch_ms);

// --- the connection -----------------------------------------------------

// How a text stands out; each screen gives it its own colours.
enum class Tone { Plain, Good, Warning, Error };

struct ToneText {
  std::string text;
  Tone tone = Tone::Plain;

  friend bool operator==(const ToneText&, const ToneText&) = default;
};

// Whether a change is the broker's own connectivity (from its notices)
// rather than our connection to it.
bool is_broker_connectivity(const ConnectionState& state);

// `watch`, without a screen: the lines beside the events on standard
// output, Disconnected (with its reason) and Reconnected, empty for the
// others; and the progress on standard error, for a wait before
// reconnecting, empty for the others (the broker's own connectivity arrives
// as a Notice event line). Without line feeds.
std::string connection_line(const ConnectionState& state);
std::string progress_line(const ConnectionState& state);

// `watch` on a screen, its status row: our connection (empty for the
// broker's own connectivity) and the broker's connectivity.
ToneText watch_connection_text(const ConnectionState& state, std::string_view endpoint);
ToneText watch_broker_text(const ConnectionState& state);

// The trading screen's header: our connection (absent: nothing heard yet;
// `ended`: the session was refused), and the broker's connectivity.
ToneText screen_connection_text(const std::optional<ConnectionState>& state, bool ended);
ToneText screen_broker_text(const ConnectionState& state);
// The trading screen's log entry for a change; absent for Connecting.
std::optional<ToneText> screen_log_text(const ConnectionState& state, std::string_view broker_name);

}  // namespace vexmoor::cli
