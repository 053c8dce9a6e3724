// The two header rows: the account and its money, then the connection.
#include <fmt/format.h>

#include "tui/tui_frame.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli::tui {
namespace {

std::string age_text(std::int64_t age_ms) {
  const std::int64_t seconds = std::max<std::int64_t>(age_ms, 0) / 1000;
  if (seconds < 60) return fmt::format("{} s", seconds);
  if (seconds < 3600) return fmt::format("{} min", seconds / 60);
  return fmt::format("{} h", seconds / 3600);
}

std::string delay_text(std::chrono::milliseconds delay) {
  return fmt::format("{} s", static_cast<double>(delay.count()) / 1000.0);
}

struct StateText {
  std::string text;
  Style style;
};

StateText connection_text(const ConnectionView& connection) {
  using Kind = ConnectionState::Kind;
  if (connection.ended) return {"Session ended", Style::Error};
  if (!connection.state) return {"Starting", Style::Warning};
  const ConnectionState& state = *connection.state;
  switch (state.kind) {
    case Kind::Connecting:
      return {state.attempt > 1 ? fmt::format("Connecting (attempt {})", state.attempt) : "Connecting",
              Style::Warning};
    case Kind::Connected: return {"Connected", Style::Good};
    case Kind::Reconnected: return {"Reconnected", Style::Good};
    case Kind::Disconnected: return {"Disconnected", Style::Error};
    case Kind::Reconnecting:
      return {fmt::format("Disconnected, reconnecting in {} (attempt {})", delay_text(state.delay), state.attempt),
              Style::Error};
    default: return {"", Style::Normal};
  }
}

std::string broker_connectivity_text(const ConnectionState& state) {
  const std::string code = state.code != 0 ? fmt::format(" ({})", state.code) : std::string();
  switch (state.kind) {
    case ConnectionState::Kind::BrokerConnectionLost: return "broker connectivity lost" + code;
    case ConnectionState::Kind::BrokerConnectionRestoredDataLost: return "broker connectivity back, data lost" + code;
    default: return "broker connectivity back" + code;
  }
}

CanvasRow account_row(const Model& model, std::size_t width) {
  RowBuilder row(width);
  const AppState& state = model.state;
  row.add(" ", Style::Header);
  if (!state.current_account) {
    row.add("No account yet", Style::Header);
    return std::move(row).finish(Style::Header);
  }
  const Account& account = *state.current_account;
  std::string name = terminal_safe(account.id);
  if (account.code && !account.code->empty() && *account.code != account.id) name += " " + terminal_safe(*account.code);
  row.add(name + " ", Style::Header);
  // Only an account the broker marks as paper counts as one.
  if (account.paper == true) {
    row.add(" PAPER ", Style::Paper);
  } else {
    row.add(" LIVE ", Style::Live);
  }
  const std::optional<AccountMetrics>& metrics = state.metrics;
  const auto figure = [&](std::string_view label, std::optional<double> value) {
    row.add(fmt::format(" {} {}", label, money_text(value)), Style::Header);
  };
  figure("Equity", metrics ? metrics->equity : std::nullopt);
  figure("Open P&L", metrics ? metrics->open_pl : std::nullopt);
  figure("Available", metrics ? metrics->available_funds : std::nullopt);
  return std::move(row).finish(Style::Header);
}

// The day's realised P&L at the row's right end, when it fits (the
// unrealised is the account row's Open P&L).
void add_realised(RowBuilder& row, const Model& model) {
  const std::optional<AccountMetrics>& metrics = model.state.metrics;
  const std::optional<double> realised = metrics ? metrics->day_closed_pl : std::nullopt;
  const std::string label = "Realised P&L ";
  const std::string amount = money_text(realised);
  const std::size_t needed = label.size() + amount.size() + 1;
  if (row.left() < needed + 2) return;
  row.add(std::string(row.left() - needed, ' '));
  row.add(label);
  row.add(amount, realised ? sign_style(*realised) : Style::Normal);
}

CanvasRow connection_row(const Model& model, std::size_t width, std::int64_t now_ms) {
  const ConnectionView& connection = model.connection;
  RowBuilder row(width);
  row.add(fmt::format(" {}  ", broker_display_name(model.broker)));
  const StateText state = connection_text(connection);
  row.add(state.text, state.style);
  if (connection.broker) {
    const bool lost = connection.broker->kind == ConnectionState::Kind::BrokerConnectionLost;
    row.add("  " + broker_connectivity_text(*connection.broker), lost ? Style::Error : Style::Warning);
  }
  if (connection.last_event_ms) {
    row.add(fmt::format("  last event {} ago", age_text(now_ms - *connection.last_event_ms)), Style::Muted);
  } else {
    row.add("  no events yet", Style::Muted);
  }
  if (connection.state && connection.state->kind == ConnectionState::Kind::Reconnecting &&
      !connection.state->reason.empty()) {
    row.add("  " + terminal_safe(connection.state->reason), Style::Muted);
  }
  add_realised(row, model);
  return std::move(row).finish();
}

}  // namespace

std::vector<CanvasRow> header_rows(const Model& model, std::size_t width, std::int64_t now_ms) {
  return {account_row(model, width), connection_row(model, width, now_ms)};
}

}  // namespace vexmoor::cli::tui
