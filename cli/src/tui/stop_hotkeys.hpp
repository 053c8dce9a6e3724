// What the stop hotkeys do: stop_loss_breakeven moves the position's stop to
// its cost basis, move_stop moves it by the hotkey's offset towards the
// market. Pure: the stop found among the account's pending orders, the
// order it should become, checked against the quote.
#pragma once

#include <string>

#include "tui/key_table.hpp"
#include "tui/tui_model.hpp"
#include "vexmoor/error.hpp"
#include "vexmoor/trading.hpp"

namespace vexmoor::cli::tui {

struct StopMove {
  Order order;           // the stop as it stands
  OrderRequest request;  // as it should stand
};

// The position's one stop order (a STOP on the other side of the position,
// in its symbol) and where the hotkey moves it, on the instrument's decimals
// when known. Refused (a configuration error naming why) without such a
// stop, with several, without the figure it moves from, or when the new stop
// would not sit beyond the market (a long position's below the bid).
Result<StopMove> stop_move(const Hotkey& hotkey, const Model& model, const Position& position);

}  // namespace vexmoor::cli::tui
