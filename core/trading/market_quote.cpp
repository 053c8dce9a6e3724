// Waiting on the stream for the quotes an order is checked against.
#include <algorithm>

#include "vexmoor/trading.hpp"

namespace vexmoor {
namespace {

// Both sides must be there: a quote with a bid and no ask does not count yet.
bool quoted(const AppState& state, const std::string& symbol) {
  const auto found = state.quotes.find(symbol);
  return found != state.quotes.end() && found->second.bid && found->second.ask;
}

}  // namespace

// Returns true on a time-out as well, so the caller still has to look up each quote. False means
// that receiving ended some other way. With no symbols it returns at once.
bool follow_until_quoted(BrokerEvents& events, AppState& state,
                         const std::vector<std::string>& symbols,
                         std::chrono::steady_clock::time_point deadline) {
  while (!std::all_of(symbols.begin(), symbols.end(),
                      [&](const std::string& s) { return quoted(state, s); })) {
    auto received = events.recv_until(deadline);
    if (received.status == RecvStatus::Timeout) return true;
    if (received.status != RecvStatus::Ok) return false;
    // Events of other kinds are applied too, so the state stays current during the wait.
    state.apply(std::move(*received.value));
  }
  return true;
}

std::optional<PriceQuote> two_sided_quote(const AppState& state, const std::string& symbol) {
  if (!quoted(state, symbol)) return std::nullopt;
  // at() cannot throw here, since quoted() found the symbol.
  return state.quotes.at(symbol);
}

}  // namespace vexmoor
