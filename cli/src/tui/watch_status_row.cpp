#include <utility>

#include <fmt/format.h>

#include "status_text.hpp"
#include "tui/text_cells.hpp"
#include "tui/theme.hpp"
#include "tui/watch_keys.hpp"
#include "tui/watch_panes.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli::tui {

CanvasRow watch_title_row(const WatchView& view, std::size_t width) {
  RowBuilder row(width);
  row.add(fmt::format(" vexmoor watch | {} | {}", terminal_safe(view.broker),
                      terminal_safe(view.endpoint)),
          Style::Header);
  if (view.risk)
    row.add(" | ", Style::Header).add(view.risk->text, style_of(view.risk->tone, Style::Header));
  return std::move(row).finish(Style::Header);
}

CanvasRow watch_status_row(const WatchView& view, std::size_t width) {
  std::size_t keys_width = 0;
  const std::vector<KeyHint> hints = watch_key_hints();
  for (const KeyHint& hint : hints)
    keys_width += display_width(hint.key) + 1 + display_width(hint.what) + 2;

  RowBuilder row(width);
  const ToneText connection = watch_connection_text(view.connection, view.endpoint);
  row.add(" ", Style::Footer).add(connection.text, style_of(connection.tone, Style::Footer));
  if (view.broker_connectivity) {
    const ToneText broker = watch_broker_text(*view.broker_connectivity);
    row.add(" | ", Style::Footer).add(broker.text, style_of(broker.tone, Style::Footer));
  }
  if (!view.last_event_time.empty())
    row.add(" | Last event " + view.last_event_time, Style::Footer);
  // The keys at the right end, while there is room for them.
  if (row.left() >= keys_width + 1) {
    row.cell("", row.left() - keys_width, Style::Footer);
    for (const KeyHint& hint : hints)
      row.add(hint.key, Style::FooterKey).add(" " + hint.what + "  ", Style::Footer);
  }
  return std::move(row).finish(Style::Footer);
}

}  // namespace vexmoor::cli::tui
