// An order's symbol looked up before anything is sent, where the broker's
// orders need it: the instrument id a DXtrade order carries, the symbol in
// the broker's own form, and the instrument's quantity step.
#include <cmath>

#include <fmt/format.h>

#include "trading/steps.hpp"
#include "vexmoor/trading.hpp"

namespace vexmoor {
namespace {

// The instrument of `symbol`, or the refusal that names why it cannot be
// traded; nothing is sent either way.
Result<Instrument> instrument_to_trade(const BrokerHandle& handle, const std::string& symbol) {
  // Both outcomes for a missing symbol, HTTP 404 and the NotFound code, come back as NotFound;
  // other failures keep their own code, so callers can still tell them apart.
  auto instrument = handle.get_instrument_info(symbol);
  if (instrument) return instrument;
  const Error& failed = instrument.error();
  if (failed.http_status() == 404) {
    return Error::config(fmt::format("Unknown symbol {}: the platform has no such instrument "
                                     "(vexmoor-cli search finds symbols); nothing "
                                     "sent",
                                     symbol))
        .with_code(ErrorCode::NotFound);
  }
  if (failed.code() == ErrorCode::NotFound) {
    return Error::config(fmt::format("Unknown symbol {}: nothing sent", symbol))
        .with_code(ErrorCode::NotFound);
  }
  return Error::config(
             fmt::format("Cannot look up symbol {}: {}; nothing sent", symbol, failed.display()))
      .with_code(failed.code());
}

Result<std::string> instrument_id_of(const Instrument& instrument, const std::string& symbol) {
  // A missing and an empty id are refused alike, before an order could go out without naming its
  // instrument.
  if (!instrument.id || instrument.id->empty()) {
    return Error::config(
        fmt::format("The platform gave no instrument id for {}; nothing sent", symbol));
  }
  return *instrument.id;
}

// Quantities as typed: 1500, 0.5.
std::string number(double value) { return fmt::format("{}", value); }

}  // namespace

// An empty optional inside a successful result means that this broker needs no id; an error means
// that it needs one and none could be had.
Result<std::optional<std::string>> order_instrument_id(const BrokerHandle& handle,
                                                       const std::string& symbol) {
  if (!handle.capabilities().orders_carry_instrument_id) return std::optional<std::string>();
  auto instrument = instrument_to_trade(handle, symbol);
  if (!instrument) return std::move(instrument).error();
  auto id = instrument_id_of(*instrument, symbol);
  if (!id) return std::move(id).error();
  return std::optional<std::string>(std::move(*id));
}

// Returns the refusal text, or nothing when the quantity may be sent.
std::optional<std::string> check_quantity_step(double quantity, std::optional<double> step,
                                               std::string_view symbol) {
  // Without a usable step there is nothing to check against, and a quantity that is not finite and
  // positive is not judged here; prepare_order_request runs check_order_request before this.
  if (!step || !std::isfinite(*step) || *step <= 0.0 || !std::isfinite(quantity) ||
      quantity <= 0.0) {
    return std::nullopt;
  }
  if (trading::is_multiple_of_step(quantity, *step)) return std::nullopt;
  // The neighbouring multiples are offered: 1500 with a step of 1000 is 1.5 steps, giving 1000 or
  // 2000.
  const double units = trading::steps_in(quantity, *step);
  const double below = trading::in_steps(std::floor(units), *step);
  const double above = trading::in_steps(std::ceil(units), *step);
  // Below one step the lower neighbour is zero, which is no order: 400 with a step of 1000 offers
  // only 1000.
  const std::string valid =
      below > 0.0 ? fmt::format("{} or {}", number(below), number(above)) : number(above);
  return fmt::format("{} is not a multiple of the quantity step {} of {}: send {}; nothing sent",
                     number(quantity), number(*step), symbol, valid);
}

// Works on its own copy of the request and returns it completed, or the first refusal met.
Result<OrderRequest> prepare_order_request(const BrokerHandle& handle, OrderRequest request) {
  if (auto bad = check_order_request(request))
    return Error::config(*bad).with_code(ErrorCode::InvalidRequest);
  const BrokerCapabilities broker = handle.capabilities();
  // Brokers that need neither the id nor the looked-up symbol skip the lookup, and with it the
  // step check below.
  if (!broker.orders_carry_instrument_id && !broker.orders_use_looked_up_symbol) return request;
  // One lookup serves all three.
  auto instrument = instrument_to_trade(handle, request.symbol);
  if (!instrument) return std::move(instrument).error();
  if (broker.orders_carry_instrument_id) {
    auto id = instrument_id_of(*instrument, request.symbol);
    if (!id) return std::move(id).error();
    request.instrument_id = std::move(*id);
  }
  // Replaced only after the lookup and the id check, whose messages name the symbol as the caller
  // gave it; the step message below names the new one.
  if (broker.orders_use_looked_up_symbol && instrument->symbol && !instrument->symbol->empty()) {
    request.symbol = *instrument->symbol;
  }
  if (auto off_step =
          check_quantity_step(request.quantity, instrument->quantity_increment, request.symbol)) {
    return Error::config(*off_step).with_code(ErrorCode::InvalidRequest);
  }
  return request;
}

}  // namespace vexmoor
