// The trading screen as a canvas, built from the model alone (pure): the
// header, the watchlist, positions, orders, fills and log panes, the forms, and the
// footer with the keys of the focused pane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tui/canvas.hpp"
#include "tui/tui_model.hpp"

namespace vexmoor::cli::tui {

// `now_ms` (epoch milliseconds) gives the age of the last event; times in
// the log show in the local time zone.
Canvas build_canvas(const Model& model, std::size_t width, std::size_t height, std::int64_t now_ms);

// --- the pieces, each in its own file ---------------------------------------

// Two rows: the account with its money, and the connection.
std::vector<CanvasRow> header_rows(const Model& model, std::size_t width, std::int64_t now_ms);

// A pane: title row, then `rows` rows of content (column heads included).
// A stale quote (see quote_age.hpp) is muted and its time says how old it is.
std::vector<CanvasRow> watchlist_pane(const Model& model, std::size_t width, std::size_t rows,
                                      std::int64_t now_ms);
std::vector<CanvasRow> positions_pane_rows(const Model& model, std::size_t width, std::size_t rows);
std::vector<CanvasRow> orders_pane_rows(const Model& model, std::size_t width, std::size_t rows);
// Today's fills, newest first.
std::vector<CanvasRow> fills_pane_rows(const Model& model, std::size_t width, std::size_t rows);
std::vector<CanvasRow> log_pane(const Model& model, std::size_t width, std::size_t rows);

// The ticket or the search in the log pane's place, with where the cursor
// stands (row within the returned rows, column).
struct FormRows {
  std::vector<CanvasRow> rows;
  std::optional<std::pair<std::size_t, std::size_t>> cursor;
};
FormRows ticket_form(const TicketForm& ticket, std::size_t width, std::size_t rows);
FormRows search_form(const SearchForm& form, std::size_t width, std::size_t rows);

// The bottom rows: the focused pane's keys, or the confirmation (as many rows
// as it needs, so that all of it shows), or what is being waited for.
std::vector<CanvasRow> footer_rows(const Model& model, std::size_t width);

// --- shared by the panes ------------------------------------------------------

CanvasRow pane_title(std::string_view title, bool focused, std::size_t width);
// The rows to show of a list of `count` with `selected` in view.
std::size_t first_visible(std::size_t count, std::size_t selected, std::size_t rows);
// Prices with the instrument's decimals when known, else as many as the
// quote needs (at least 2).
int price_decimals(const Model& model, const std::string& symbol);
std::string price_text(std::optional<double> price, int decimals);
std::string money_text(std::optional<double> amount);
std::string quantity_text(std::optional<double> quantity);
// Up for a gain, Down for a loss.
Style sign_style(double value);

}  // namespace vexmoor::cli::tui
