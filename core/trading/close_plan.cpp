// Planning the close of a position: which one, and what goes out.
#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "trading/steps.hpp"
#include "vexmoor/trading.hpp"

namespace vexmoor {
namespace {

// Gives an empty string when the position has no key or the key has no code. plan_close reads that
// as a position that cannot be matched or closed by code.
std::string position_code(const Position& position) {
  if (position.position_key && position.position_key->position_code) {
    return *position.position_key->position_code;
  }
  return {};
}

// The position's symbol, or its instrument's: the platform's position
// messages often name only the instrument id.
std::optional<std::string> symbol_of(const Position& position,
                                     const std::vector<Instrument>& instruments) {
  // The position's own symbol wins; the instruments are searched only when it has none.
  if (position.symbol) return position.symbol;
  if (!position.position_key || !position.position_key->instrument_id) return std::nullopt;
  for (const Instrument& instrument : instruments) {
    if (instrument.id == position.position_key->instrument_id) return instrument.symbol;
  }
  return std::nullopt;
}

// A position that names no account, or an empty one, counts as belonging to the account asked for;
// a different id rules it out. The quantity's sign is not looked at, so long and short positions
// both count as open.
bool is_open_in(const Position& position, const std::string& account_id) {
  if (position.account_id && !position.account_id->empty() && *position.account_id != account_id) {
    return false;
  }
  // The finite test is needed because NaN also compares unequal to zero.
  return position.quantity && std::isfinite(*position.quantity) && *position.quantity != 0.0;
}

// Half of `magnitude`, rounded down to a multiple of `increment`.
double half_rounded_down(double magnitude, double increment) {
  // The count of steps is floored, so the result does not go above half: 7 in steps of 1 gives 3.5
  // steps and closes 3.
  return trading::in_steps(std::floor(trading::steps_in(magnitude / 2.0, increment)), increment);
}

}  // namespace

// Finds the one open position that target names, by position code or by symbol. A whole close
// leaves plan.order unset and goes out by code and symbol; a half close fills plan.order with a
// market order for the other side.
Result<ClosePlan> plan_close(const std::vector<Position>& positions,
                             const std::vector<Instrument>& instruments,
                             const std::string& account_id, std::string_view target, bool half,
                             std::optional<double> quantity_increment) {
  std::vector<const Position*> by_code;
  std::vector<const Position*> by_symbol;
  for (const Position& position : positions) {
    if (!is_open_in(position, account_id)) continue;
    // A position without a code is kept out here, or an empty target would match it.
    if (!position_code(position).empty() && position_code(position) == target)
      by_code.push_back(&position);
    // A position without a symbol does not match, whatever the target. One position may stand in
    // both lists.
    if (symbol_of(position, instruments) == target) by_symbol.push_back(&position);
  }
  // Exactly one match by code decides. With none, or with several, the matches by symbol are used
  // instead.
  const std::vector<const Position*>& found = by_code.size() == 1 ? by_code : by_symbol;
  if (found.empty()) {
    return Error::config(
               fmt::format(
                   "No open position in {} in account {} (vexmoor-cli positions lists them)",
                   target, account_id))
        .with_code(ErrorCode::NotFound);
  }
  // Two positions in one symbol end here, since picking either would be a guess. The message lists
  // their codes, with "?" for a position that has none, so that the next call can name one.
  if (found.size() > 1) {
    std::string codes;
    for (const Position* position : found) {
      if (!codes.empty()) codes += ", ";
      codes += position_code(*position).empty() ? "?" : position_code(*position);
    }
    return Error::config(fmt::format(
        "Several positions in {}: {}; give the position code of the one to close", target, codes));
  }

  const Position& position = *found.front();
  ClosePlan plan;
  plan.position = position;
  plan.position_code = position_code(position);
  plan.symbol = symbol_of(position, instruments).value_or("");
  plan.name = plan.symbol.empty() ? plan.position_code : plan.symbol;
  // The quantity is known to be present, since is_open_in let the position through. It keeps its
  // sign: above zero is long, below is short.
  plan.quantity = *position.quantity;
  if (!half) {
    // A whole close is sent by code and symbol together, so both must be known. A half close needs
    // the symbol alone and is checked further down.
    if (plan.position_code.empty() || plan.symbol.empty()) {
      return Error::config(
          fmt::format("Position {} has no position code and symbol to close it by", plan.name));
    }
    plan.remaining = 0.0;
    return plan;
  }

  // A missing, infinite, NaN, zero or negative increment falls back to whole units.
  const double increment =
      quantity_increment && std::isfinite(*quantity_increment) && *quantity_increment > 0.0
          ? *quantity_increment
          : 1.0;
  // The magnitude is halved, not the signed quantity: flooring a short's negative half would round
  // away from zero and close too much.
  const double closing = half_rounded_down(std::fabs(plan.quantity), increment);
  // A position of 1 in steps of 1 halves to 0.5 and floors to 0, which is no order. Written as a
  // negation, the test catches NaN too.
  if (!(closing > 0.0)) {
    return Error::config(fmt::format(
        "Half of position {} ({}) rounds down to nothing in steps of {}; close it whole instead",
        plan.name, plan.quantity, increment));
  }
  if (plan.symbol.empty()) {
    return Error::config(
        fmt::format("Position {} has no symbol to send a closing order for", plan.name));
  }
  OrderRequest order;
  order.symbol = plan.symbol;
  // The order trades against the position: a long is sold, a short is bought back.
  order.side = plan.quantity > 0.0 ? OrderSide::Sell : OrderSide::Buy;
  order.quantity = closing;
  order.type = OrderType::Market;
  order.time_in_force = TimeInForce::Day;
  order.position_effect = PositionEffect::Closing;
  if (position.position_key && position.position_key->instrument_id) {
    order.instrument_id = position.position_key->instrument_id;
  }
  plan.order = order;
  // Moves the quantity towards zero and keeps its sign: closing 3 of 7 leaves 4, closing 3 of -7
  // leaves -4.
  plan.remaining = plan.quantity > 0.0 ? plan.quantity - closing : plan.quantity + closing;
  return plan;
}

// Plans without an instrument list, so a position that names only its instrument id has no symbol
// here.
Result<ClosePlan> plan_close(const std::vector<Position>& positions, const std::string& account_id,
                             std::string_view target, bool half,
                             std::optional<double> quantity_increment) {
  return plan_close(positions, {}, account_id, target, half, quantity_increment);
}

// Plans once to learn the symbol, asks the broker about that instrument, then plans again with the
// instrument's own quantity increment.
Result<ClosePlan> plan_close(const BrokerHandle& handle, const std::vector<Position>& positions,
                             const std::vector<Instrument>& instruments,
                             const std::string& account_id, std::string_view target, bool half) {
  auto plan = plan_close(positions, instruments, account_id, target, half);
  // A whole close has no order, so neither the increment nor the instrument id matters to it.
  if (!plan || !plan->order) return plan;
  const auto instrument = handle.get_instrument_info(plan->symbol);
  // When the lookup fails, the first plan stands, rounded to whole units.
  if (!instrument) return plan;
  if (instrument->quantity_increment) {
    plan = plan_close(positions, instruments, account_id, target, half,
                      instrument->quantity_increment);
    if (!plan) return plan;
  }
  // Set after the second planning, which builds a new order and would lose it. The broker's id
  // replaces the one taken from the position key.
  if (handle.capabilities().orders_carry_instrument_id && instrument->id)
    plan->order->instrument_id = instrument->id;
  return plan;
}

// The presence of plan.order tells the two kinds of close apart: a half close is placed as an
// order, a whole one goes through the broker's close call.
Result<OrderAck> send_close(const BrokerHandle& handle, const ClosePlan& plan) {
  if (plan.order) return place(handle, *plan.order);
  return handle.close(plan.position_code, plan.symbol);
}

}  // namespace vexmoor
