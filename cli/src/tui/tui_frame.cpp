// Laying the trading screen out: header, five panes sharing the rows, footer.
#include "tui/tui_frame.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "tui/hotkey_order.hpp"
#include "tui/tui_lists.hpp"

namespace vexmoor::cli::tui {
namespace {

constexpr std::size_t kHeaderRows = 2;
constexpr int kMinPriceDecimals = 2;
constexpr int kMaxPriceDecimals = 8;

// Rows of each pane (title included) out of `available`: the smallest
// layout, then one more row at a time in shares of 3:3:2:2:2 (watchlist,
// positions, orders, fills, log).
std::array<std::size_t, kPaneCount> pane_heights(std::size_t available) {
  std::array<std::size_t, kPaneCount> heights{4, 4, 3, 3, 3};
  constexpr std::size_t kSmallest = 17;
  constexpr std::array<std::size_t, 12> kTurns{0, 1, 4, 2, 3, 0, 1, 4, 2, 3, 0, 1};
  for (std::size_t extra = 0; kSmallest + extra < available; ++extra)
    ++heights[kTurns[extra % kTurns.size()]];
  return heights;
}

Canvas too_small(const Model&, std::size_t width, std::size_t height) {
  Canvas canvas{width, height, {}, std::nullopt};
  const std::string message =
      fmt::format("Enlarge the window to at least {}x{} (now {}x{}); q quits", kMinWidth,
                  kMinHeight, width, height);
  for (std::size_t row = 0; row < height; ++row) {
    RowBuilder builder(width);
    if (row == 0) builder.add(message, Style::Warning);
    canvas.rows.push_back(std::move(builder).finish());
  }
  return canvas;
}

void append(std::vector<CanvasRow>& rows, std::vector<CanvasRow> more) {
  for (CanvasRow& row : more) rows.push_back(std::move(row));
}

}  // namespace

Canvas build_canvas(const Model& model, std::size_t width, std::size_t height,
                    std::int64_t now_ms) {
  if (width < kMinWidth || height < kMinHeight) return too_small(model, width, height);
  Canvas canvas{width, height, {}, std::nullopt};
  std::vector<CanvasRow>& rows = canvas.rows;
  append(rows, header_rows(model, width, now_ms));

  std::vector<CanvasRow> footer = footer_rows(model, width);
  // A confirmation may cover the log; the keys take rows of their own.
  const std::size_t footer_in_layout =
      std::holds_alternative<Confirmation>(model.mode) ? 1 : footer.size();
  const auto heights = pane_heights(height - kHeaderRows - footer_in_layout);
  append(rows, watchlist_pane(model, width, heights[0] - 1, now_ms));
  append(rows, positions_pane_rows(model, width, heights[1] - 1));
  append(rows, orders_pane_rows(model, width, heights[2] - 1));
  append(rows, fills_pane_rows(model, width, heights[3] - 1));

  const std::size_t bottom_rows = heights[4] - 1;
  if (const auto* ticket = std::get_if<TicketForm>(&model.mode)) {
    FormRows form = ticket_form(*ticket, width, bottom_rows);
    if (form.cursor)
      canvas.cursor = std::pair{rows.size() + form.cursor->first, form.cursor->second};
    append(rows, std::move(form.rows));
  } else if (const auto* search = std::get_if<SearchForm>(&model.mode)) {
    FormRows form = search_form(*search, width, bottom_rows);
    if (form.cursor)
      canvas.cursor = std::pair{rows.size() + form.cursor->first, form.cursor->second};
    append(rows, std::move(form.rows));
  } else {
    append(rows, log_pane(model, width, bottom_rows));
  }
  // A long confirmation covers the rows above the footer's own.
  rows.resize(height - footer.size());
  append(rows, std::move(footer));
  if (canvas.cursor && canvas.cursor->first >= height - 1) canvas.cursor.reset();
  return canvas;
}

CanvasRow pane_title(std::string_view title, bool focused, std::size_t width) {
  RowBuilder row(width);
  row.add(fmt::format(" {} ", title), focused ? Style::PaneTitleFocused : Style::PaneTitle);
  return std::move(row).finish();
}

std::size_t first_visible(std::size_t count, std::size_t selected, std::size_t rows) {
  if (rows == 0 || count <= rows || selected < rows) return 0;
  return std::min(selected + 1 - rows, count - rows);
}

int price_decimals(const Model& model, const std::string& symbol) {
  const Instrument* instrument = instrument_for(model.state, symbol);
  if (instrument && instrument->precision && *instrument->precision >= 0) {
    return std::min(*instrument->precision, kMaxPriceDecimals);
  }
  int decimals = kMinPriceDecimals;
  const auto quote = model.state.quotes.find(symbol);
  if (quote != model.state.quotes.end()) {
    for (const auto& price : {quote->second.bid, quote->second.ask, quote->second.last}) {
      if (price) decimals = std::max(decimals, decimals_of(*price));
    }
  }
  return std::min(decimals, kMaxPriceDecimals);
}

std::string price_text(std::optional<double> price, int decimals) {
  if (!price || !std::isfinite(*price)) return "-";
  return fmt::format("{:.{}f}", *price, decimals);
}

std::string money_text(std::optional<double> amount) {
  if (!amount || !std::isfinite(*amount)) return "-";
  return fmt::format("{:.2f}", *amount);
}

std::string quantity_text(std::optional<double> quantity) {
  if (!quantity || !std::isfinite(*quantity)) return "-";
  return fmt::format("{}", *quantity);
}

Style sign_style(double value) {
  if (value > 0.0) return Style::Up;
  if (value < 0.0) return Style::Down;
  return Style::Normal;
}

}  // namespace vexmoor::cli::tui
