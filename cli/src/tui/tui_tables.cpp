// The watchlist, positions, orders and fills panes: a title, column heads,
// and one row per entry with the selection in view.
#include <fmt/format.h>

#include "status_text.hpp"
#include "tui/quote_age.hpp"
#include "tui/tui_frame.hpp"
#include "tui/tui_lists.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli::tui {
namespace {

// A column's width leaves out the single space that head_row and body_row put before it. The six
// watchlist columns, for instance, take 16+12+12+12+11+9 = 72 cells plus six spaces, so 78.
struct Column {
  std::string_view head;
  std::size_t width;
  bool right;
};

// The style defaults to Normal, so a cell written as {"-"} needs none of its own. Neither table
// nor body_row cleans the text, so strings from the broker go through terminal_safe when the cell
// is made.
struct Cell {
  std::string text;
  Style style = Style::Normal;
};

// Uses the same leading space, widths and alignment as body_row, which is what keeps the heads
// above their figures; a change to one layout has to be made in the other.
CanvasRow head_row(const std::vector<Column>& columns, std::size_t width) {
  RowBuilder row(width);
  for (const Column& column : columns) {
    row.add(" ", Style::ColumnHead);
    row.cell(column.head, column.width, Style::ColumnHead, column.right);
  }
  return std::move(row).finish(Style::ColumnHead);
}

// One entry. The focused pane's selection is one bar across the row; another
// pane's marks its first cell only, so that the row keeps its colours.
CanvasRow body_row(const std::vector<Column>& columns, const std::vector<Cell>& cells,
                   std::size_t width, std::optional<Style> selection) {
  // An empty optional compares unequal to a style, so an unselected row needs no separate check.
  const bool bar = selection == Style::Selected;
  RowBuilder row(width);
  // Cells are matched to columns by index, so an entry must hold a cell for each column, in the
  // columns' order.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    Style style = cells[i].style;
    // The dereference is reached with a value present: bar is true only if selection holds
    // Selected, and the other half tests for one. The selection's style replaces the cell's own,
    // warning colours included.
    if (bar || (selection && i == 0)) style = *selection;
    row.add(" ", bar ? Style::Selected : Style::Normal);
    row.cell(cells[i].text, columns[i].width, style, columns[i].right);
  }
  return std::move(row).finish(bar ? Style::Selected : Style::Normal);
}

// Title, heads and the visible entries of a pane of `rows` rows under its title.
std::vector<CanvasRow> table(const Model& model, PaneId pane, std::string_view title,
                             const std::vector<Column>& columns,
                             const std::vector<std::vector<Cell>>& entries, std::string_view empty,
                             std::size_t width, std::size_t rows) {
  const bool focused = model.focus == pane;
  std::vector<CanvasRow> out;
  // The count is of all entries, not of those that fit in the pane.
  out.push_back(pane_title(fmt::format("{} ({})", title, entries.size()), focused, width));
  // With no room under the title, stopping here also keeps rows - 1 below from wrapping round,
  // since rows is unsigned.
  if (rows == 0) return out;
  out.push_back(head_row(columns, width));
  const std::size_t body = rows - 1;
  const std::size_t selected = selected_row(model, pane);
  const std::size_t first = first_visible(entries.size(), selected, body);
  // The title is not counted in rows, hence rows + 1. With rows = 5, body is 4 and the loop stops
  // when out holds 6 lines: title, heads and 4 entries.
  for (std::size_t i = first; i < entries.size() && out.size() < rows + 1; ++i) {
    std::optional<Style> selection;
    // The selection is a position in entries, so the panes must build their entries in the order
    // the selection counts by.
    if (i == selected) selection = focused ? Style::Selected : Style::SelectedIdle;
    out.push_back(body_row(columns, entries[i], width, selection));
  }
  // With rows = 1 the heads already fill the pane, and this text would make it one line too tall.
  if (entries.empty() && body > 0) {
    RowBuilder row(width);
    row.add(fmt::format(" {}", empty), Style::Muted);
    out.push_back(std::move(row).finish());
  }
  while (out.size() < rows + 1) out.push_back(RowBuilder(width).finish());
  // For rows above zero this is rows + 1 lines whatever the number of entries, because blank rows
  // fill what is left.
  return out;
}

// The last trade, else the middle of bid and ask: 1.10 and 1.20 give 1.15. A quote with one side
// and no trade gives nothing rather than a guess from that side.
std::optional<double> price_now(const PriceQuote& quote) {
  if (quote.last) return quote.last;
  if (quote.bid && quote.ask) return (*quote.bid + *quote.ask) / 2.0;
  return std::nullopt;
}

// What the position would fetch now: the side it would close on, else the
// last trade.
std::optional<double> exit_price(const PriceQuote& quote, double quantity) {
  // A long position closes by selling, at the bid; a short one by buying, at the ask. A quantity
  // of zero also lands on the ask, but positions_pane_rows works out no profit for it.
  const std::optional<double> side = quantity > 0.0 ? quote.bid : quote.ask;
  return side ? side : quote.last;
}

// A missing time and one that cannot be turned into local time both show as a dash.
std::string time_of_day(std::optional<std::int64_t> epoch_ms) {
  if (!epoch_ms) return "-";
  return local_clock_text(*epoch_ms).value_or("-");
}

}  // namespace

std::vector<CanvasRow> watchlist_pane(const Model& model, std::size_t width, std::size_t rows,
                                      std::int64_t now_ms) {
  static const std::vector<Column> columns{
      {"Symbol", 16, false}, {"Bid", 12, true},    {"Ask", 12, true},
      {"Last", 12, true},    {"Change", 11, true}, {"Time", 9, true},
  };
  std::vector<std::vector<Cell>> entries;
  for (const std::string& symbol : watchlist_symbols(model)) {
    const int decimals = price_decimals(model, symbol);
    // The row starts as dashes, so a symbol without a quote still has its place in the list.
    std::vector<Cell> cells{{terminal_safe(symbol)}, {"-"}, {"-"}, {"-"}, {"-"}, {"-"}};
    const auto quote = model.state.quotes.find(symbol);
    if (quote != model.state.quotes.end()) {
      const PriceQuote& q = quote->second;
      cells[1].text = price_text(q.bid, decimals);
      cells[2].text = price_text(q.ask, decimals);
      cells[3].text = price_text(q.last, decimals);
      // Change is measured from the stored start price, which note_start_price sets from the first
      // usable price, and not from the previous day's close. From 1.1000 to 1.1025 with 4 decimals
      // it reads +0.0025.
      const auto start = model.start_prices.find(symbol);
      const std::optional<double> now = price_now(q);
      if (start != model.start_prices.end() && now) {
        const double change = *now - start->second;
        cells[4] = {fmt::format("{:+.{}f}", change, decimals), sign_style(change)};
      }
      cells[5].text = time_of_day(q.time);
      if (const auto age = stale_quote_age(model, symbol, now_ms)) {
        // Cells 1 to 3 are Bid, Ask and Last. These indexes follow the order of columns above and
        // must move with it.
        for (std::size_t i = 1; i <= 3; ++i) cells[i].style = Style::Muted;
        cells[5] = {"old " + quote_age_text(*age), Style::Warning};
      }
    }
    entries.push_back(std::move(cells));
  }
  return table(model, PaneId::Watchlist, "Watchlist", columns, entries,
               "No symbols: / searches for one", width, rows);
}

std::vector<CanvasRow> positions_pane_rows(const Model& model, std::size_t width,
                                           std::size_t rows) {
  static const std::vector<Column> columns{
      {"Symbol", 16, false}, {"Quantity", 12, true},    {"Cost basis", 12, true},
      {"Last", 12, true},    {"Unreal. P&L", 14, true},
  };
  std::vector<std::vector<Cell>> entries;
  for (const Position* position : account_positions(model)) {
    const std::string symbol = position_symbol(*position);
    const int decimals = price_decimals(model, symbol);
    std::vector<Cell> cells{{terminal_safe(symbol)},
                            {quantity_text(position->quantity)},
                            {price_text(position->cost_basis, decimals)},
                            {"-"},
                            {"-"}};
    const auto quote = model.state.quotes.find(symbol);
    if (quote != model.state.quotes.end()) {
      // Without a last trade the column falls back to the middle of bid and ask, so it can show a
      // price at which nothing traded.
      cells[3].text =
          price_text(quote->second.last ? quote->second.last : price_now(quote->second), decimals);
      // A missing quantity counts as zero, and the test below then leaves the profit as a dash.
      const double quantity = position->quantity.value_or(0.0);
      const std::optional<double> exit = exit_price(quote->second, quantity);
      if (exit && position->cost_basis && quantity != 0.0) {
        // The signed quantity makes the sign right for both directions, with cost_basis taken as a
        // price per unit. Short 10 from 50 with the ask at 48: (48 - 50) * -10 = +20.00.
        const double pnl = (*exit - *position->cost_basis) * quantity;
        cells[4] = {fmt::format("{:+.2f}", pnl), sign_style(pnl)};
      }
    }
    // The broker's own figure, where it sends one, counts its fees, swaps
    // and currency conversion, which the quote alone cannot.
    if (position->open_pl)
      cells[4] = {fmt::format("{:+.2f}", *position->open_pl), sign_style(*position->open_pl)};
    entries.push_back(std::move(cells));
  }
  return table(model, PaneId::Positions, "Positions", columns, entries, "No open positions", width,
               rows);
}

std::vector<CanvasRow> orders_pane_rows(const Model& model, std::size_t width, std::size_t rows) {
  static const std::vector<Column> columns{
      {"Id", 10, false},      {"Symbol", 12, false}, {"Side", 4, false},    {"Type", 10, false},
      {"Quantity", 10, true}, {"Price", 11, true},   {"Status", 12, false},
  };
  std::vector<std::vector<Cell>> entries;
  for (const Order* order : pending_orders(model)) {
    const std::string symbol = order_symbol(*order);
    std::optional<double> quantity = order->quantity;
    // A stop shows the price it triggers at.
    std::optional<double> price =
        trigger_price(*order) ? trigger_price(*order) : order->limit_price;
    // An order made of legs may carry no quantity or price itself, so the first leg stands in for
    // what is missing. The order's own values win, and the other legs are not shown.
    if (order->legs && !order->legs->empty()) {
      if (!quantity) quantity = order->legs->front().quantity;
      if (!price) price = order->legs->front().price;
    }
    // Direction has its own Side column, so a quantity of -100 shows as 100.
    if (quantity) quantity = std::fabs(*quantity);
    // A bracket's children are marked under their entry's id.
    const std::string id = terminal_safe(order_identity(*order));
    // The corner sign goes in front of the cleaned id and takes one of the column's 10 cells.
    entries.push_back({{is_bracket_child(*order) ? "\u2514" + id : id},
                       {terminal_safe(symbol)},
                       {terminal_safe(order_side(*order))},
                       {terminal_safe(order->order_type.value_or("-"))},
                       {quantity_text(quantity)},
                       {price_text(price, price_decimals(model, symbol))},
                       {terminal_safe(order->status.value_or("-"))}});
  }
  // Sent, and not known to have arrived: shown until it shows up.
  for (const UnknownOrder& unknown : model.unknown_orders) {
    // These rows come after the pending orders and count in the title's total. The reference
    // stands where the broker's id would, and what UnknownOrder does not carry in a field of its
    // own stays a dash.
    entries.push_back({{terminal_safe(unknown.ref), Style::Warning},
                       {terminal_safe(unknown.symbol)},
                       {"-"},
                       {"-"},
                       {"-"},
                       {"-"},
                       {"UNKNOWN", Style::Warning}});
  }
  return table(model, PaneId::Orders, "Orders", columns, entries, "No pending orders", width, rows);
}

std::vector<CanvasRow> fills_pane_rows(const Model& model, std::size_t width, std::size_t rows) {
  static const std::vector<Column> columns{
      {"Time", 8, false},     {"Symbol", 12, false}, {"Side", 4, false},
      {"Quantity", 10, true}, {"Price", 11, true},   {"Commission", 14, true},
  };
  std::vector<std::vector<Cell>> entries;
  for (const Fill& fill : todays_fills(model)) {
    std::string commission = money_text(fill.commission);
    // The currency is added only to a commission that exists, so a missing one does not end up
    // followed by a currency code.
    if (fill.commission && fill.commission_currency) {
      commission += ' ';  // appended, not " " + text: GCC 12 -O3 reports a false -Wrestrict there
      commission += terminal_safe(*fill.commission_currency);
    }
    entries.push_back({{time_of_day(fill.time_ms)},
                       {terminal_safe(fill.symbol)},
                       {std::string(side_name(fill.side))},
                       {quantity_text(fill.quantity)},
                       {price_text(fill.price, price_decimals(model, fill.symbol))},
                       {commission}});
  }
  return table(model, PaneId::Fills, "Fills", columns, entries, "No fills today", width, rows);
}

}  // namespace vexmoor::cli::tui
