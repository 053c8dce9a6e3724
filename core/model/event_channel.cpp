// How quotes wait on a broker stream's event channel (NewestEventQuoteWaits).
#include "vexmoor/event_channel.hpp"

#include <variant>

namespace vexmoor {
namespace {

template <class Field>
void keep_known(std::optional<Field>& newer, const std::optional<Field>& older) {
  if (!newer) newer = older;
}

}  // namespace

void keep_known_prices(PriceQuote& newer, const PriceQuote& older) {
  keep_known(newer.bid, older.bid);
  keep_known(newer.ask, older.ask);
  keep_known(newer.last, older.last);
  keep_known(newer.time, older.time);
}

const std::string* NewestEventQuoteWaits::replacement_key(const BrokerEvent& event) {
  const auto* quote = std::get_if<event::Quote>(&event);
  return quote == nullptr ? nullptr : &quote->quote.symbol;
}

bool NewestEventQuoteWaits::ends_replacement(const BrokerEvent& event) {
  return std::holds_alternative<event::Notice>(event);
}

void NewestEventQuoteWaits::absorb(BrokerEvent& newer, BrokerEvent&& older) {
  auto* kept = std::get_if<event::Quote>(&newer);
  const auto* replaced = std::get_if<event::Quote>(&older);
  if (kept != nullptr && replaced != nullptr) keep_known_prices(kept->quote, replaced->quote);
}

}  // namespace vexmoor
