#include "status_text.hpp"

#include <algorithm>
#include <ctime>

#include <fmt/format.h>

#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli {
namespace {

using Kind = ConnectionState::Kind;

// " (1100)" for a broker's code, nothing without one.
std::string code_suffix(int code) { return code != 0 ? fmt::format(" ({})", code) : std::string(); }

// ": why" after a text, nothing without a reason.
std::string reason_suffix(const std::string& reason) {
  return reason.empty() ? std::string() : ": " + reason;
}

// The wait before the next attempt: "in 2 s (attempt 3)".
std::string next_attempt(const ConnectionState& state) {
  return fmt::format("in {} (attempt {})", seconds_text(state.delay), state.attempt);
}

}  // namespace

std::string seconds_text(std::chrono::milliseconds duration) {
  return fmt::format("{} s", std::chrono::duration<double>(duration).count());
}

std::string age_text(std::int64_t age_ms) {
  const std::int64_t seconds = std::max<std::int64_t>(age_ms, 0) / 1000;
  if (seconds < 60) return fmt::format("{} s", seconds);
  if (seconds < 3600) return fmt::format("{} min", seconds / 60);
  return fmt::format("{} h", seconds / 3600);
}

std::string quote_age_text(std::int64_t age_ms) {
  const std::int64_t seconds = age_ms / 1000;
  if (seconds < 120) return fmt::format("{} s", seconds);
  return fmt::format("{} min", seconds / 60);
}

std::optional<std::string> local_clock_text(std::int64_t epoch_ms) {
  const std::time_t seconds = static_cast<std::time_t>(epoch_ms / 1000);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return std::nullopt;
  return fmt::format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec);
}

bool is_broker_connectivity(const ConnectionState& state) {
  switch (state.kind) {
    case Kind::BrokerConnectionLost:
    case Kind::BrokerConnectionRestored:
    case Kind::BrokerConnectionRestoredDataLost:
      return true;
    default:
      return false;
  }
}

std::string connection_line(const ConnectionState& state) {
  switch (state.kind) {
    case Kind::Disconnected:
      return "Disconnected: " + terminal_safe(state.reason);
    case Kind::Reconnected:
      return "Reconnected";
    default:
      return {};
  }
}

std::string progress_line(const ConnectionState& state) {
  if (state.kind != Kind::Reconnecting) return {};
  return "Reconnecting " + next_attempt(state) + reason_suffix(terminal_safe(state.reason));
}

ToneText watch_connection_text(const ConnectionState& state, std::string_view endpoint) {
  switch (state.kind) {
    case Kind::Connecting:
      return {"Connecting to " + terminal_safe(endpoint) + "...", Tone::Warning};
    case Kind::Connected:
    case Kind::Reconnected:
      return {"Connected", Tone::Good};
    case Kind::Disconnected:
      return {"Disconnected: " + terminal_safe(state.reason), Tone::Error};
    case Kind::Reconnecting:
      return {"Disconnected, reconnecting " + next_attempt(state) +
                  reason_suffix(terminal_safe(state.reason)),
              Tone::Error};
    default:
      return {"", Tone::Plain};
  }
}

ToneText watch_broker_text(const ConnectionState& state) {
  switch (state.kind) {
    case Kind::BrokerConnectionLost:
      return {"Broker connectivity lost" + code_suffix(state.code), Tone::Warning};
    case Kind::BrokerConnectionRestoredDataLost:
      return {"Broker connectivity restored, data lost" + code_suffix(state.code), Tone::Good};
    default:
      return {"Broker connectivity restored" + code_suffix(state.code), Tone::Good};
  }
}

ToneText screen_connection_text(const std::optional<ConnectionState>& state, bool ended) {
  if (ended) return {"Session ended", Tone::Error};
  if (!state) return {"Starting", Tone::Warning};
  switch (state->kind) {
    case Kind::Connecting:
      return {state->attempt > 1 ? fmt::format("Connecting (attempt {})", state->attempt)
                                 : "Connecting",
              Tone::Warning};
    case Kind::Connected:
      return {"Connected", Tone::Good};
    case Kind::Reconnected:
      return {"Reconnected", Tone::Good};
    case Kind::Disconnected:
      return {"Disconnected", Tone::Error};
    case Kind::Reconnecting:
      return {"Disconnected, reconnecting " + next_attempt(*state), Tone::Error};
    default:
      return {"", Tone::Plain};
  }
}

ToneText screen_broker_text(const ConnectionState& state) {
  switch (state.kind) {
    case Kind::BrokerConnectionLost:
      return {"broker connectivity lost" + code_suffix(state.code), Tone::Error};
    case Kind::BrokerConnectionRestoredDataLost:
      return {"broker connectivity back, data lost" + code_suffix(state.code), Tone::Warning};
    default:
      return {"broker connectivity back" + code_suffix(state.code), Tone::Warning};
  }
}

std::optional<ToneText> screen_log_text(const ConnectionState& state,
                                        std::string_view broker_name) {
  switch (state.kind) {
    case Kind::BrokerConnectionLost:
      return ToneText{fmt::format("The broker lost its connectivity{}: {}", code_suffix(state.code),
                                  state.reason),
                      Tone::Error};
    case Kind::BrokerConnectionRestored:
    case Kind::BrokerConnectionRestoredDataLost:
      return ToneText{fmt::format("The broker's connectivity is back{}: {}",
                                  code_suffix(state.code), state.reason),
                      Tone::Good};
    case Kind::Connected:
      return ToneText{fmt::format("Connected ({})", broker_name), Tone::Good};
    case Kind::Reconnected:
      return ToneText{"Reconnected", Tone::Good};
    case Kind::Disconnected:
      return ToneText{"Disconnected" + reason_suffix(state.reason), Tone::Error};
    case Kind::Reconnecting:
      return ToneText{"Reconnecting " + next_attempt(state) + reason_suffix(state.reason),
                      Tone::Plain};
    case Kind::Connecting:
      break;
  }
  return std::nullopt;
}

}  // namespace vexmoor::cli
