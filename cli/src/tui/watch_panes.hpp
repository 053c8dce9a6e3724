// The pieces of the `watch` screen, each built from the state and the view
// as canvas rows or as a titled block of lines.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tui/canvas.hpp"
#include "tui/watch_model.hpp"
#include "vexmoor/state.hpp"

namespace vexmoor::cli::tui {

// A titled table: its first `column_heads` body lines name the columns, and
// its first `heading_lines` (those and a rule under them) stand above the
// rows: a shortened pane shows them only with a row under them, and counts
// only rows as hidden.
struct WatchPane {
  std::string title;
  std::vector<std::string> body;
  std::size_t column_heads = 0;
  std::size_t heading_lines = 0;
};

// The first row: program, broker and where it connects.
CanvasRow watch_title_row(const WatchView& view, std::size_t width);
// The current account (PAPER or LIVE marked) and its money figures, wrapped
// to the width.
std::vector<CanvasRow> account_rows(const AppState& state, std::size_t width);
// The tables of the positions and orders reports.
WatchPane positions_pane(const AppState& state);
WatchPane orders_pane(const AppState& state);
// The watched symbols (or every known quote) as the quote command prints them.
WatchPane quotes_pane(const AppState& state, const WatchView& view);
// The last row: the connection, the broker's connectivity, the time of the
// latest event, and the keys.
CanvasRow watch_status_row(const WatchView& view, std::size_t width);

// Everything laid out on `height` rows of `width` columns: the title, the
// account, the three panes (shortened with "... N more" when the screen is
// too small), the latest messages in the rows left, and the status row last.
Canvas build_watch_canvas(const AppState& state, const WatchView& view, std::size_t height,
                          std::size_t width);

}  // namespace vexmoor::cli::tui
