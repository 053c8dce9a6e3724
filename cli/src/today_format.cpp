#include "today_format.hpp"

#include <cmath>
#include <ctime>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "csv.hpp"
#include "report_format.hpp"
#include "vexmoor/records_json.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli {
namespace {

// The shortest text that reads back as the same number; "" when there is none.
std::string number_text(double value) {
  if (!std::isfinite(value)) return "";
  return fmt::format("{}", value);
}

std::string number_text(const std::optional<double>& value) {
  return value ? number_text(*value) : "";
}

std::string money_or_dash(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) return "-";
  return fixed(*value, 2);
}

std::string text_or_dash(const std::optional<std::string>& text) { return text ? *text : "-"; }

std::string commission_text(const Fill& fill) {
  if (!fill.commission || !std::isfinite(*fill.commission)) return "-";
  std::string text = fixed(*fill.commission, 2);
  if (fill.commission_currency) {
    text += ' ';  // appended, not " " + text: GCC 12 -O3 reports a false -Wrestrict there
    text += terminal_safe(*fill.commission_currency);
  }
  return text;
}

std::string totals_line(const FillReport& report) {
  std::map<std::string, double> commission;  // by currency
  for (const Fill& fill : report.fills) {
    if (fill.commission && std::isfinite(*fill.commission)) {
      commission[fill.commission_currency.value_or("")] += *fill.commission;
    }
  }
  std::string line =
      fmt::format("{} {}", report.fills.size(), report.fills.size() == 1 ? "fill" : "fills");
  std::string separator = "; commission ";
  for (const auto& [currency, amount] : commission) {
    line += separator;
    line += fixed(amount, 2);
    if (!currency.empty()) {
      line += ' ';
      line += terminal_safe(currency);
    }
    separator = ", ";
  }
  return line + "\n";
}

}  // namespace

std::string local_time_text(std::int64_t epoch_ms) {
  const std::time_t seconds =
      static_cast<std::time_t>(epoch_ms >= 0 ? epoch_ms / 1000 : (epoch_ms - 999) / 1000);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return "?";
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, length);
}

std::string fills_text(const FillReport& report, const LocalTimeText& local_time) {
  if (report.fills.empty()) return "No fills.\n";
  std::string out =
      fmt::format("{} {} {} {} {} {} {} {} {}\n", align_left("Time", 19), align_left("Symbol", 10),
                  align_left("Side", 4), align_right("Qty", 10), align_right("Price", 12),
                  align_right("Commission", 14), align_right("Realised P&L", 12),
                  align_left("Order", 10), "Execution");
  for (const Fill& fill : report.fills) {
    out += fmt::format(
        "{} {} {} {} {} {} {} {} {}\n",
        align_left(fill.time_ms ? local_time(*fill.time_ms) : "-", 19),
        align_left(fill.symbol.empty() ? "?" : fill.symbol, 10),
        align_left(side_name(fill.side), 4), align_right(number_text(fill.quantity), 10),
        align_right(number_text(fill.price), 12), align_right(commission_text(fill), 14),
        align_right(money_or_dash(fill.realized_pnl), 12),
        align_left(text_or_dash(fill.order_id), 10),
        terminal_safe(text_or_dash(fill.execution_id)));
  }
  return out + totals_line(report);
}

std::string fills_csv(const FillReport& report) {
  std::string out =
      csv_record({"time", "account", "symbol", "side", "quantity", "price", "commission",
                  "commission_currency", "realized_pnl", "order_id", "execution_id"});
  for (const Fill& fill : report.fills) {
    out += csv_record({fill.time_ms ? fill_time_iso(*fill.time_ms) : "", fill.account_id,
                       fill.symbol, std::string(side_name(fill.side)), number_text(fill.quantity),
                       number_text(fill.price), number_text(fill.commission),
                       fill.commission_currency.value_or(""), number_text(fill.realized_pnl),
                       fill.order_id.value_or(""), fill.execution_id.value_or("")});
  }
  return out;
}

std::string fills_json(const FillReport& report) { return to_json(report) + "\n"; }

std::string pnl_text(const PnlReport& report) {
  std::string out = fmt::format("=== P&L of account {} ===\n", terminal_safe(report.account_id));
  out += fmt::format("Daily:      {}\n", align_right(money_or_dash(report.daily), 12));
  out += fmt::format("Unrealised: {}\n", align_right(money_or_dash(report.unrealized), 12));
  out += fmt::format("Realised:   {}\n", align_right(money_or_dash(report.realized), 12));
  out += "\n";
  if (report.positions.empty()) return out + "No positions.\n";
  out += fmt::format("{} {} {} {} {} {}\n", align_left("Symbol", 12), align_right("Qty", 10),
                     align_right("Daily", 12), align_right("Unrealised", 12),
                     align_right("Realised", 12), align_right("Value", 12));
  for (const PositionPnl& position : report.positions) {
    const std::string quantity = position.quantity ? number_text(*position.quantity) : "";
    out += fmt::format("{} {} {} {} {} {}\n",
                       align_left(position.symbol.empty() ? "?" : position.symbol, 12),
                       align_right(quantity.empty() ? "-" : quantity, 10),
                       align_right(money_or_dash(position.daily), 12),
                       align_right(money_or_dash(position.unrealized), 12),
                       align_right(money_or_dash(position.realized), 12),
                       align_right(money_or_dash(position.value), 12));
  }
  return out;
}

std::string pnl_json(const PnlReport& report) { return to_json(report) + "\n"; }

std::string source_lines(const std::string& source, const std::vector<std::string>& notes) {
  std::string out = terminal_safe_line("Source: " + source) + "\n";
  for (const std::string& note : notes) out += terminal_safe_line("Note: " + note) + "\n";
  return out;
}

}  // namespace vexmoor::cli
