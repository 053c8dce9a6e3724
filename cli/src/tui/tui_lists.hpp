// The rows of the trading screen's lists, as the model holds them, and the
// selection in each: what the panes draw and what the keys act on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tui/tui_model.hpp"
#include "vexmoor/trading.hpp"

namespace vexmoor::cli::tui {

// The symbols of the positions and pending orders of the current account,
// then those added by search; each once, in that order.
std::vector<std::string> watchlist_symbols(const Model& model);

// The current account's positions and its orders still on the book.
std::vector<const Position*> account_positions(const Model& model);
std::vector<const Order*> pending_orders(const Model& model);

// What identifies a row for the selection: a position's code (else its
// symbol); an order's is order_identity (vexmoor/trading.hpp).
std::string position_identity(const Position& position);

// How many rows the pane has and which one is selected (0 when the selected
// row is gone).
std::size_t row_count(const Model& model, PaneId pane);
std::size_t selected_row(const Model& model, PaneId pane);
// Selects the row at `index` (clamped) of the pane.
void select_row(Model& model, PaneId pane, std::size_t index);

// What the selection names, when the pane has rows.
std::optional<std::string> selected_symbol(const Model& model);  // watchlist
const Position* selected_position(const Model& model);
const Order* selected_order(const Model& model);

// The symbol a position trades: its symbol, else its code.
std::string position_symbol(const Position& position);

// An order's symbol and side; DXtrade often gives them only in the first
// leg, the side as the sign of its quantity. Empty when unknown.
std::string order_symbol(const Order& order);
std::string order_side(const Order& order);

// Today's fills, newest first, and what identifies one for the selection
// (tui_fills.cpp).
std::vector<Fill> todays_fills(const Model& model);
std::string fill_identity(const Fill& fill);

// The instrument the state knows for a symbol.
const Instrument* instrument_for(const AppState& state, const std::string& symbol);

}  // namespace vexmoor::cli::tui
