// How quotes wait on the supervisor's item channel (NewestQuoteWaits).
#include <variant>

#include "vexmoor/event_channel.hpp"
#include "vexmoor/supervisor.hpp"

namespace vexmoor {
namespace {

// The quote an item carries, if it is one; Item is SupervisorItem, const or not.
template <class Item>
auto* quote_in(Item& item) {
  auto* event = std::get_if<BrokerEvent>(&item);
  auto* quote = event == nullptr ? nullptr : std::get_if<event::Quote>(event);
  return quote == nullptr ? nullptr : &quote->quote;
}

}  // namespace

const std::string* NewestQuoteWaits::replacement_key(const SupervisorItem& item) {
  const PriceQuote* quote = quote_in(item);
  return quote == nullptr ? nullptr : &quote->symbol;
}

bool NewestQuoteWaits::ends_replacement(const SupervisorItem& item) {
  return !std::holds_alternative<BrokerEvent>(item);
}

void NewestQuoteWaits::absorb(SupervisorItem& newer, SupervisorItem&& older) {
  PriceQuote* kept = quote_in(newer);
  const PriceQuote* replaced = quote_in(older);
  if (kept != nullptr && replaced != nullptr) keep_known_prices(*kept, *replaced);
}

}  // namespace vexmoor
