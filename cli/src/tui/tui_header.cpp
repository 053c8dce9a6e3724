// The two header rows: the account, its money and its risk room, then the
// connection.
#include <iterator>

#include <fmt/format.h>

#include "risk_format.hpp"
#include "status_text.hpp"
#include "tui/theme.hpp"
#include "tui/tui_frame.hpp"
#include "vexmoor/risk.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli::tui {
namespace {

// The day's room under the account's risk rules, or its lock, once the
// figures were looked at.
void add_risk(RowBuilder& row, const Model& model) {
  if (!model.risk) return;
  const RiskConfig* rules = risk_rules_for(model.risk_rules, model.risk->account_id);
  if (rules == nullptr) return;
  const ToneText risk = risk_header_text(*rules, model.risk->status);
  row.add("  ", Style::Header).add(risk.text, style_of(risk.tone, Style::Header));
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
  if (account.code && !account.code->empty() && *account.code != account.id) {
    fmt::format_to(std::back_inserter(name), " {}", terminal_safe(*account.code));
  }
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
  add_risk(row, model);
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
  const ToneText state = screen_connection_text(connection.state, connection.ended.has_value());
  row.add(state.text, style_of(state.tone, Style::Normal));
  if (connection.broker) {
    const ToneText broker = screen_broker_text(*connection.broker);
    row.add("  " + broker.text, style_of(broker.tone, Style::Normal));
  }
  if (connection.last_event_ms) {
    row.add(fmt::format("  last event {} ago", age_text(now_ms - *connection.last_event_ms)),
            Style::Muted);
  } else {
    row.add("  no events yet", Style::Muted);
  }
  if (connection.state && connection.state->kind == ConnectionState::Kind::Reconnecting &&
      !connection.state->reason.empty()) {
    row.add(fmt::format("  {}", terminal_safe(connection.state->reason)), Style::Muted);
  }
  add_realised(row, model);
  return std::move(row).finish();
}

}  // namespace

std::vector<CanvasRow> header_rows(const Model& model, std::size_t width, std::int64_t now_ms) {
  return {account_row(model, width), connection_row(model, width, now_ms)};
}

}  // namespace vexmoor::cli::tui
