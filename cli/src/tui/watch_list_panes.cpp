#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "quote_table.hpp"
#include "reports.hpp"
#include "tui/watch_panes.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli::tui {
namespace {

// A report's lines; a table's first line names its columns, a rule of
// dashes under it.
WatchPane report_pane(std::string title, std::string_view report, bool has_rows) {
  WatchPane pane{std::move(title), {}, has_rows ? 1u : 0u, has_rows ? 2u : 0u};
  while (!report.empty()) {
    const std::size_t end = report.find('\n');
    pane.body.push_back(terminal_safe(report.substr(0, end)));
    if (end == std::string_view::npos) break;
    report.remove_prefix(end + 1);
  }
  return pane;
}

}  // namespace

WatchPane positions_pane(const AppState& state) {
  return report_pane(fmt::format("Positions ({})", state.positions.size()),
                     positions_report_with_pl(state), !state.positions.empty());
}

WatchPane orders_pane(const AppState& state) {
  return report_pane(fmt::format("Pending Orders ({})", state.orders.size()), orders_report(state),
                     !state.orders.empty());
}

WatchPane quotes_pane(const AppState& state, const WatchView& view) {
  std::vector<std::string> symbols = view.watched;
  if (symbols.empty()) {
    for (const auto& [symbol, quote] : state.quotes) symbols.push_back(symbol);
    std::sort(symbols.begin(), symbols.end());
  }
  WatchPane pane{fmt::format("Quotes ({})", symbols.size()), {}, 0, 0};
  if (symbols.empty()) {
    pane.body.push_back("No quotes yet.");
  } else {
    pane.body = quote_table_lines(state, quotes_of(state, symbols));
    pane.column_heads = 1;
    pane.heading_lines = 1;
  }
  return pane;
}

}  // namespace vexmoor::cli::tui
