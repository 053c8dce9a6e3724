#include "risk_format.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "vexmoor/journal.hpp"
#include "vexmoor/records_json.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli {
namespace {

std::string money(double value) { return fmt::format("{:.2f}", value); }
std::string quantity(double value) { return fmt::format("{}", value); }
std::string optional_money(const std::optional<double>& value) {
  return value ? money(*value) : "-";
}

// The day's loss and drawdown and the room each limit leaves, when known.
struct DayRoom {
  std::optional<double> loss;
  std::optional<double> loss_room;
  std::optional<double> drawdown;
  std::optional<double> drawdown_room;
};

DayRoom day_room(const RiskConfig& rules, const RiskStatus& status) {
  DayRoom room;
  const DayFigures& figures = status.figures;
  if (!status.equity || figures.lost) return room;
  if (figures.start_equity) {
    room.loss = *figures.start_equity - *status.equity;
    if (rules.daily_loss_limit) {
      room.loss_room =
          std::max(0.0, acting_limit(*rules.daily_loss_limit, rules.buffer) - *room.loss);
    }
  }
  if (figures.high_equity) {
    room.drawdown = *figures.high_equity - *status.equity;
    if (rules.max_drawdown) {
      room.drawdown_room =
          std::max(0.0, acting_limit(*rules.max_drawdown, rules.buffer) - *room.drawdown);
    }
  }
  return room;
}

std::string windows_text(const std::vector<BlockedWindow>& windows) {
  std::vector<std::string> parts;
  for (const BlockedWindow& window : windows) {
    parts.push_back(fmt::format("{}-{} {}", time_of_day_text(window.from_minute),
                                time_of_day_text(window.to_minute), window.zone));
  }
  return fmt::format("{}", fmt::join(parts, ", "));
}

// One line per rule that is set, with where the buffer makes it act.
void add_rule_lines(std::string& out, const RiskConfig& rules) {
  const auto limit = [&](const char* key, const std::optional<double>& value,
                         std::string (*text)(double)) {
    if (!value) return;
    std::string line = fmt::format("  {:<22} {}", key, text(*value));
    if (rules.buffer > 0.0)
      line += fmt::format(", acts at {}", text(acting_limit(*value, rules.buffer)));
    out += line + "\n";
  };
  const auto count = [&](const char* key, const std::optional<std::int64_t>& value) {
    if (value) out += fmt::format("  {:<22} {}\n", key, *value);
  };
  limit("daily_loss_limit", rules.daily_loss_limit, money);
  limit("max_drawdown", rules.max_drawdown, money);
  limit("max_order_quantity", rules.max_order_quantity, quantity);
  limit("max_order_notional", rules.max_order_notional, money);
  limit("max_position_quantity", rules.max_position_quantity, quantity);
  count("max_open_positions", rules.max_open_positions);
  count("max_orders_per_day", rules.max_orders_per_day);
  if (rules.require_stop_loss) out += fmt::format("  {:<22} yes\n", "require_stop_loss");
  if (!rules.blocked_windows.empty()) {
    out += fmt::format("  {:<22} {}\n", "blocked_windows", windows_text(rules.blocked_windows));
  }
  if (rules.buffer > 0.0) out += fmt::format("  {:<22} {}\n", "buffer", rules.buffer);
  out += fmt::format("  {:<22} {}\n", "on_breach", breach_action_name(rules.on_breach));
}

void write_rules_json(JsonWriter& out, const RiskConfig& rules) {
  out.begin_object();
  out.member("account", rules.account);
  out.member("maxOrderQuantity", rules.max_order_quantity);
  out.member("maxOrderNotional", rules.max_order_notional);
  out.member("maxPositionQuantity", rules.max_position_quantity);
  out.member("maxOpenPositions", rules.max_open_positions);
  out.member("dailyLossLimit", rules.daily_loss_limit);
  out.member("maxDrawdown", rules.max_drawdown);
  out.member("dayStarts",
             std::optional<std::string>(time_of_day_text(rules.day_starts.minute_of_day) + " " +
                                        rules.day_starts.zone));
  out.member("maxOrdersPerDay", rules.max_orders_per_day);
  out.member("requireStopLoss", std::optional<bool>(rules.require_stop_loss));
  out.key("blockedWindows");
  out.begin_array();
  for (const BlockedWindow& window : rules.blocked_windows) {
    out.begin_object();
    out.member("from", std::optional<std::string>(time_of_day_text(window.from_minute)));
    out.member("to", std::optional<std::string>(time_of_day_text(window.to_minute)));
    out.member("zone", std::optional<std::string>(window.zone));
    out.end_object();
  }
  out.end_array();
  out.member("buffer", std::optional<double>(rules.buffer));
  out.member("onBreach",
             std::optional<std::string>(std::string(breach_action_name(rules.on_breach))));
  out.end_object();
}

}  // namespace

std::string risk_text(const RiskReport& report) {
  const std::string account = terminal_safe(report.account);
  if (report.rules == nullptr || !report.status) {
    return fmt::format(
        "No risk rules for account {}: a [risk] section of the configuration sets them.\n",
        account);
  }
  const RiskConfig& rules = *report.rules;
  const RiskStatus& status = *report.status;
  const std::string& zone = rules.day_starts.zone;
  std::string out = fmt::format("Risk rules of account {} ({}), the day from {} to {}:\n", account,
                                report.broker, zoned_time_text(status.day.start_ms, zone),
                                zoned_time_text(status.day.end_ms, zone));
  add_rule_lines(out, rules);
  const DayFigures& figures = status.figures;
  const DayRoom room = day_room(rules, status);
  out += "The day:\n";
  if (figures.lost) out += fmt::format("  Figures lost: {}\n", terminal_safe(*figures.lost));
  out += fmt::format("  {:<14} {}\n", "Start equity", optional_money(figures.start_equity));
  out += fmt::format("  {:<14} {}\n", "Equity", optional_money(status.equity));
  std::string loss = fmt::format("  {:<14} {}", "Loss", optional_money(room.loss));
  if (room.loss_room) loss += fmt::format(", room left {}", money(*room.loss_room));
  out += loss + "\n";
  out += fmt::format("  {:<14} {}\n", "High equity", optional_money(figures.high_equity));
  std::string drawdown = fmt::format("  {:<14} {}", "Drawdown", optional_money(room.drawdown));
  if (room.drawdown_room) drawdown += fmt::format(", room left {}", money(*room.drawdown_room));
  out += drawdown + "\n";
  out += fmt::format("  {:<14} {}", "Orders", figures.orders_sent);
  if (rules.max_orders_per_day) out += fmt::format(" of {}", *rules.max_orders_per_day);
  out += "\n";
  if (status.refusing.empty()) {
    out += "Opening orders: allowed\n";
  } else {
    out += "Opening orders: refused\n";
    for (const RiskRefusal& refusal : status.refusing)
      out += "  " + terminal_safe(refusal.text) + "\n";
  }
  return out;
}

std::string risk_json(const RiskReport& report) {
  JsonWriter out;
  out.begin_object();
  out.member("account", std::optional<std::string>(report.account));
  out.member("broker", std::optional<std::string>(report.broker));
  out.key("rules");
  if (report.rules == nullptr || !report.status) {
    out.null();
    out.end_object();
    return std::move(out).take() + "\n";
  }
  const RiskConfig& rules = *report.rules;
  const RiskStatus& status = *report.status;
  write_rules_json(out, rules);
  out.key("day");
  out.begin_object();
  out.member("start", std::optional<std::string>(journal_time_text(status.day.start_ms)));
  out.member("end", std::optional<std::string>(journal_time_text(status.day.end_ms)));
  out.end_object();
  const DayFigures& figures = status.figures;
  const DayRoom room = day_room(rules, status);
  out.key("figures");
  out.begin_object();
  out.member("startEquity", figures.start_equity);
  out.member("equity", status.equity);
  out.member("loss", room.loss);
  out.member("lossRoom", room.loss_room);
  out.member("highEquity", figures.high_equity);
  out.member("drawdown", room.drawdown);
  out.member("drawdownRoom", room.drawdown_room);
  out.member("ordersToday", std::optional<std::int64_t>(figures.orders_sent));
  out.end_object();
  out.key("lock");
  if (figures.lock && status.locked) {
    out.begin_object();
    out.member("rule", std::optional<std::string>(figures.lock->rule));
    out.member("since", std::optional<std::string>(journal_time_text(figures.lock->since_ms)));
    out.member("until", std::optional<std::string>(journal_time_text(figures.lock->until_ms)));
    out.member("reason", std::optional<std::string>(figures.lock->reason));
    out.member("text", std::optional<std::string>(lock_text(*figures.lock, rules.day_starts.zone)));
    out.end_object();
  } else {
    out.null();
  }
  out.member("lost", figures.lost);
  out.member("openingOrders",
             std::optional<std::string>(status.refusing.empty() ? "allowed" : "refused"));
  out.key("refusing");
  out.begin_array();
  for (const RiskRefusal& refusal : status.refusing) {
    out.begin_object();
    out.member("key", std::optional<std::string>(refusal.key));
    out.member("reason", std::optional<std::string>(refusal.text));
    out.end_object();
  }
  out.end_array();
  out.end_object();
  return std::move(out).take() + "\n";
}

ToneText risk_header_text(const RiskConfig& rules, const Result<RiskStatus>& status) {
  if (!status) return {"Risk figures unreadable", Tone::Error};
  if (status->locked && status->figures.lock) {
    return {
        "LOCKED until " + zoned_time_text(status->figures.lock->until_ms, rules.day_starts.zone),
        Tone::Error};
  }
  if (status->figures.lost) return {"Risk figures lost: opening orders refused", Tone::Error};
  const DayRoom room = day_room(rules, *status);
  std::vector<std::string> parts;
  if (rules.daily_loss_limit) parts.push_back("Loss room " + optional_money(room.loss_room));
  if (rules.max_drawdown) parts.push_back("Drawdown room " + optional_money(room.drawdown_room));
  if (rules.max_orders_per_day) {
    parts.push_back(
        fmt::format("Orders {}/{}", status->figures.orders_sent, *rules.max_orders_per_day));
  }
  if (parts.empty()) parts.emplace_back("Risk rules on");
  return {fmt::format("{}", fmt::join(parts, "  ")),
          status->refusing.empty() ? Tone::Plain : Tone::Warning};
}

}  // namespace vexmoor::cli
