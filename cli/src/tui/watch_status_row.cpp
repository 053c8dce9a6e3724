#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "tui/text_cells.hpp"
#include "tui/watch_keys.hpp"
#include "tui/watch_panes.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli::tui {
namespace {

// Our own connection, and the style that marks it.
std::pair<std::string, Style> connection_text(const WatchView& view) {
  const ConnectionState& state = view.connection;
  switch (state.kind) {
    case ConnectionState::Kind::Connecting:
      return {"Connecting to " + terminal_safe(view.endpoint) + "...", Style::Warning};
    case ConnectionState::Kind::Connected:
    case ConnectionState::Kind::Reconnected:
      return {"Connected", Style::Good};
    case ConnectionState::Kind::Disconnected:
      return {"Disconnected: " + terminal_safe(state.reason), Style::Error};
    case ConnectionState::Kind::Reconnecting: {
      std::string text = fmt::format("Disconnected, reconnecting in {} s (attempt {})",
                                     std::chrono::duration<double>(state.delay).count(), state.attempt);
      if (!state.reason.empty()) text += ": " + terminal_safe(state.reason);
      return {std::move(text), Style::Error};
    }
    default:
      return {"", Style::Footer};
  }
}

std::pair<std::string, Style> broker_text(const ConnectionState& state) {
  std::string_view what = "connectivity restored";
  Style style = Style::Good;
  if (state.kind == ConnectionState::Kind::BrokerConnectionLost) {
    what = "connectivity lost";
    style = Style::Warning;
  } else if (state.kind == ConnectionState::Kind::BrokerConnectionRestoredDataLost) {
    what = "connectivity restored, data lost";
  }
  std::string text = state.code != 0 ? fmt::format("Broker {} ({})", what, state.code) : fmt::format("Broker {}", what);
  return {std::move(text), style};
}

}  // namespace

CanvasRow watch_title_row(const WatchView& view, std::size_t width) {
  return std::move(RowBuilder(width).add(
                       fmt::format(" vexmoor watch | {} | {}", terminal_safe(view.broker), terminal_safe(view.endpoint)),
                       Style::Header))
      .finish(Style::Header);
}

CanvasRow watch_status_row(const WatchView& view, std::size_t width) {
  std::size_t keys_width = 0;
  const std::vector<KeyHint> hints = watch_key_hints();
  for (const KeyHint& hint : hints) keys_width += display_width(hint.key) + 1 + display_width(hint.what) + 2;

  RowBuilder row(width);
  const auto [connection, style] = connection_text(view);
  row.add(" ", Style::Footer).add(connection, style);
  if (view.broker_connectivity) {
    const auto [broker, broker_style] = broker_text(*view.broker_connectivity);
    row.add(" | ", Style::Footer).add(broker, broker_style);
  }
  if (!view.last_event_time.empty()) row.add(" | Last event " + view.last_event_time, Style::Footer);
  // The keys at the right end, while there is room for them.
  if (row.left() >= keys_width + 1) {
    row.cell("", row.left() - keys_width, Style::Footer);
    for (const KeyHint& hint : hints) row.add(hint.key, Style::FooterKey).add(" " + hint.what + "  ", Style::Footer);
  }
  return std::move(row).finish(Style::Footer);
}

}  // namespace vexmoor::cli::tui
