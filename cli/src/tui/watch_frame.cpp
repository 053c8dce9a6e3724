// Laying the `watch` screen out: fixed rows first, then the panes share the
// rows left, each shortened from its end when they do not all fit.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "tui/watch_panes.hpp"

namespace vexmoor::cli::tui {
namespace {

// What a pane shows in `rows` rows: all of its body when it fits, else the
// headings with the first rows and a last line saying how many rows are
// hidden, which matches the count in the pane's title. Too few rows for a
// heading, a row and that line: the line alone.
struct ShownBody {
  std::vector<std::string> lines;
  std::size_t column_heads = 0;  // of `lines`
};

ShownBody shortened(const WatchPane& pane, std::size_t rows) {
  const std::vector<std::string>& body = pane.body;
  if (body.size() <= rows) return {body, pane.column_heads};
  if (rows == 0) return {};
  const std::size_t headings = std::min(pane.heading_lines, body.size());
  const std::size_t shown = rows >= headings + 2 ? rows - headings - 1 : 0;
  ShownBody out;
  if (shown > 0) {
    out.lines.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(headings + shown));
    out.column_heads = pane.column_heads;
  }
  out.lines.push_back(fmt::format("... {} more", body.size() - headings - shown));
  return out;
}

// Rows for each pane's body out of `available`: one at a time to every pane
// that wants more, so that each keeps a share on a small screen.
std::vector<std::size_t> share_rows(const std::vector<std::size_t>& wanted, std::size_t available) {
  std::vector<std::size_t> given(wanted.size(), 0);
  for (bool gave = true; gave && available > 0;) {
    gave = false;
    for (std::size_t i = 0; i < wanted.size() && available > 0; ++i) {
      if (given[i] < wanted[i]) {
        ++given[i];
        --available;
        gave = true;
      }
    }
  }
  return given;
}

CanvasRow text_row(const std::string& text, Style style, std::size_t width) {
  return std::move(RowBuilder(width).add(text, style)).finish();
}

}  // namespace

Canvas build_watch_canvas(const AppState& state, const WatchView& view, std::size_t height,
                          std::size_t width) {
  Canvas canvas{width, height, {}, std::nullopt};
  if (height == 0) return canvas;
  std::vector<CanvasRow>& rows = canvas.rows;
  const auto room = [&] { return height - 1 - rows.size(); };  // the last row is the status row's

  if (height > 1) rows.push_back(watch_title_row(view, width));
  for (CanvasRow& row : account_rows(state, width)) {
    if (room() == 0) break;
    rows.push_back(std::move(row));
  }

  // Each pane takes a blank row and its title row before any body row, and
  // is shown only with one body row at least: a title alone would count
  // rows it does not show.
  const std::array<WatchPane, 3> panes = {positions_pane(state), orders_pane(state),
                                          quotes_pane(state, view)};
  std::vector<std::size_t> wanted;
  for (const WatchPane& pane : panes) {
    if (room() < 3 * (wanted.size() + 1)) break;
    wanted.push_back(pane.body.size());
  }
  const std::vector<std::size_t> given = share_rows(wanted, room() - 2 * wanted.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    rows.push_back(text_row("", Style::Normal, width));
    rows.push_back(text_row(panes[i].title, Style::PaneTitle, width));
    const ShownBody shown = shortened(panes[i], given[i]);
    std::size_t line = 0;
    for (const std::string& body : shown.lines) {
      rows.push_back(
          text_row(body, line++ < shown.column_heads ? Style::ColumnHead : Style::Normal, width));
    }
  }

  // The latest messages in whatever is left.
  if (!view.messages.empty() && room() >= 3) {
    rows.push_back(text_row("", Style::Normal, width));
    rows.push_back(text_row("Messages", Style::PaneTitle, width));
    const std::size_t shown = std::min(view.messages.size(), room());
    for (std::size_t i = view.messages.size() - shown; i < view.messages.size(); ++i) {
      rows.push_back(text_row(view.messages[i], Style::Muted, width));
    }
  }

  while (room() > 0) rows.push_back(text_row("", Style::Normal, width));
  rows.push_back(watch_status_row(view, width));
  return canvas;
}

}  // namespace vexmoor::cli::tui
