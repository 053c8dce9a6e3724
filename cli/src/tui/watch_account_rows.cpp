#include <fmt/format.h>

#include "metric_fields.hpp"
#include "report_format.hpp"
#include "tui/text_cells.hpp"
#include "tui/watch_panes.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli::tui {

std::vector<CanvasRow> account_rows(const AppState& state, std::size_t width) {
  std::vector<CanvasRow> rows;
  RowBuilder heading(width);
  if (const auto& account = state.current_account) {
    std::string name = "Account " + terminal_safe(account->id);
    if (account->code) name += " (" + terminal_safe(*account->code) + ")";
    heading.add(name + "  ");
    // A live account stands out: orders there are real.
    if (account->paper == true) {
      heading.add(" PAPER ", Style::Paper);
    } else {
      heading.add(" LIVE ", Style::Live);
    }
    if (account->currency) heading.add("  " + terminal_safe(*account->currency));
  } else {
    heading.add("No account yet", Style::Muted);
  }
  rows.push_back(std::move(heading).finish());
  if (!state.metrics) return rows;

  // Label-value pairs flow over as many rows as the width needs.
  constexpr std::string_view kGap = "   ";
  std::string line;
  const auto flush = [&] {
    rows.push_back(std::move(RowBuilder(width).add(line)).finish());
    line.clear();
  };
  for (const MetricField& field : kMetricFields) {
    const auto& value = (*state.metrics).*field.value;
    if (!value) continue;
    const std::string pair = fmt::format("{} {}", field.label, fixed(*value, 2));
    if (!line.empty() && display_width(line) + kGap.size() + display_width(pair) > width) flush();
    if (!line.empty()) line += kGap;
    line += pair;
  }
  if (!line.empty()) flush();
  return rows;
}

}  // namespace vexmoor::cli::tui
