// Symbol search, contract lookup, quote subscriptions and the on-demand
// position and order lists.
#include <algorithm>

#include <fmt/format.h>

#include "ibkr/handle.hpp"
#include "ibkr/snapshots.hpp"
#include "ibkr/types.hpp"

namespace vexmoor::ibkr {
namespace {

// "No security definition has been found for the request".
constexpr int kNoSecurityDefinition = 200;

}  // namespace

Result<std::vector<SymbolSuggest>> IbkrHandle::search_symbol(const std::string& text) const {
  auto client = this->client();
  if (!client) return std::move(client).error();
  auto answer = (*client)->matching_symbols((*client)->next_request_id(), text);
  if (!answer) return Error::config(fmt::format("Symbol search failed: {}", answer.failure().text));
  std::vector<SymbolSuggest> suggestions;
  if (!*answer) return suggestions;  // the connection closed before any answer
  for (const auto& entry : **answer) suggestions.push_back(symbol_suggest_from_ibkr(entry));
  return suggestions;
}

Result<Instrument> IbkrHandle::get_instrument_info(const std::string& symbol) const {
  auto client = this->client();
  if (!client) return std::move(client).error();
  auto details = (*client)->contract_details(symbol);
  if (!details) {
    Error failed =
        Error::config(fmt::format("Contract details failed: {}", details.failure().text));
    // TWS ends a search that found nothing with this error alone.
    if (details.failure().code == kNoSecurityDefinition) {
      return std::move(failed)
          .with_code(ErrorCode::NotFound)
          .with_broker_code(kNoSecurityDefinition);
    }
    return failed;
  }
  if (details->empty()) {
    return Error::config(fmt::format("No contract found for {}", symbol))
        .with_code(ErrorCode::NotFound);
  }
  return instrument_from_ibkr(details->front());
}

Result<void> IbkrHandle::subscribe_quotes(const std::vector<std::string>& symbols) const {
  for (const auto& symbol : symbols) {
    // What the TWS API accepts in a symbol (blanks too: "BRK B"); anything
    // else would only fail later, on the stream.
    const bool printable =
        std::all_of(symbol.begin(), symbol.end(), [](char c) { return c >= ' ' && c < 127; });
    if (symbol.find_first_not_of(' ') == std::string::npos || !printable) {
      return Error::config("Invalid symbol to quote: a symbol is printable ASCII and not blank");
    }
  }
  auto client = this->client();
  if (!client) return std::move(client).error();
  quotes_->add(symbols);
  return {};
}

Result<std::vector<Position>> IbkrHandle::get_positions() const {
  auto client = this->client();
  if (!client) return std::move(client).error();
  const std::string account = account_id();
  auto positions = fetch_positions(**client, account);
  // An empty list would read as no positions at all.
  if (!positions.complete()) {
    return Error::config(fmt::format("The positions of account {} did not come whole", account))
        .with_code(ErrorCode::Unavailable);
  }
  return std::move(positions.value);
}

Result<std::vector<Order>> IbkrHandle::get_orders() const {
  auto client = this->client();
  if (!client) return std::move(client).error();
  return fetch_open_orders(**client).value;
}

}  // namespace vexmoor::ibkr
