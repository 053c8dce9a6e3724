// The JSON forms of the day's reports: fills and P&L.
#include "vexmoor/records_json.hpp"

namespace vexmoor {
namespace {

// The key is written even without notes, as "notes":[], so a reader can rely on finding the list.
void write_notes(JsonWriter& out, const std::vector<std::string>& notes) {
  out.key("notes");
  out.begin_array();
  for (const std::string& note : notes) out.string(note);
  out.end_array();
}

// Shared by the account's totals and the single positions, so that both use the same three names.
// A figure that is absent is left out and not given as 0.
void write_pnl_figures(JsonWriter& out, const std::optional<double>& daily,
                       const std::optional<double>& unrealized,
                       const std::optional<double>& realized) {
  out.member("dailyPnl", daily);
  out.member("unrealizedPnl", unrealized);
  out.member("realizedPnl", realized);
}

}  // namespace

void write_json(JsonWriter& out, const Fill& fill) {
  out.begin_object();
  // The time is held as a number and written as text by fill_time_iso. Without one the member is
  // left out, while account, symbol, side, quantity and price are written for every fill.
  if (fill.time_ms) {
    out.key("time");
    out.string(fill_time_iso(*fill.time_ms));
  }
  out.key("account");
  out.string(fill.account_id);
  out.key("symbol");
  out.string(fill.symbol);
  out.key("side");
  out.string(side_name(fill.side));
  out.key("quantity");
  out.number(fill.quantity);
  out.key("price");
  out.number(fill.price);
  out.member("commission", fill.commission);
  out.member("commissionCurrency", fill.commission_currency);
  out.member("realizedPnl", fill.realized_pnl);
  out.member("orderId", fill.order_id);
  out.member("executionId", fill.execution_id);
  out.end_object();
}

void write_json(JsonWriter& out, const FillReport& report) {
  out.begin_object();
  out.key("source");
  out.string(report.source);
  write_notes(out, report.notes);
  out.key("fills");
  // The list is the value of the key just written, so nothing may be written between the two
  // calls.
  write_json(out, report.fills);
  out.end_object();
}

void write_json(JsonWriter& out, const PositionPnl& position) {
  out.begin_object();
  out.key("symbol");
  out.string(position.symbol);
  out.member("positionCode", position.position_code);
  out.member("quantity", position.quantity);
  write_pnl_figures(out, position.daily, position.unrealized, position.realized);
  out.member("value", position.value);
  out.end_object();
}

void write_json(JsonWriter& out, const PnlReport& report) {
  out.begin_object();
  out.key("account");
  out.string(report.account_id);
  // The account's own figures go straight into the outer object; those of each position go into
  // the objects of the list that follows.
  write_pnl_figures(out, report.daily, report.unrealized, report.realized);
  out.key("positions");
  write_json(out, report.positions);
  out.key("source");
  out.string(report.source);
  write_notes(out, report.notes);
  out.end_object();
}

}  // namespace vexmoor
