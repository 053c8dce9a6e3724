/*
 * Queues symbols for market data requests and turns ticks into quotes that carry only what
 * changed. The stream drains the queue with take_new and notes its request ids, and forget lets a
 * symbol be queued again. One mutex guards the desk's state, as the order stream looks up ids from
 * its own thread.
 */
#include "ibkr/quotes.hpp"

namespace vexmoor::ibkr {

void QuoteDesk::add(const std::vector<std::string>& symbols) {
  std::lock_guard lock(mutex_);
  for (const auto& symbol : symbols) {
    if (asked_.insert(symbol).second) new_.push_back(symbol);
  }
}

std::vector<std::string> QuoteDesk::take_new() {
  std::lock_guard lock(mutex_);
  return std::exchange(new_, {});
}

void QuoteDesk::forget(const std::string& symbol) {
  std::lock_guard lock(mutex_);
  asked_.erase(symbol);
}

void QuoteDesk::note_request(std::int32_t request_id) {
  std::lock_guard lock(mutex_);
  request_ids_.insert(request_id);
}

bool QuoteDesk::is_market_data_request(std::int32_t request_id) const {
  std::lock_guard lock(mutex_);
  return request_ids_.contains(request_id);
}

std::optional<PriceQuote> quote_from_tick(const std::string& symbol, tws::TopOfBook& book,
                                          const tws::MarketDataItem& item,
                                          std::int64_t received_ms) {
  const tws::TopOfBook before = book;
  if (!book.apply(item)) return std::nullopt;
  PriceQuote quote;
  const auto changed_to = [](const std::optional<double>& now, const std::optional<double>& was) {
    // A bid going from 10.0 to 10.1 gives 10.1; an unchanged or vanished price gives nothing.
    return now != was ? now : std::nullopt;
  };
  quote.bid = changed_to(book.bid, before.bid);
  quote.ask = changed_to(book.ask, before.ask);
  quote.last = changed_to(book.last, before.last);
  if (book.last_trade_time_ms != before.last_trade_time_ms) quote.time = book.last_trade_time_ms;
  if (!quote.bid && !quote.ask && !quote.last && !quote.time) return std::nullopt;
  // Filled in after the check above, or a tick that changed nothing would still go out.
  if (!quote.time) quote.time = received_ms;
  quote.symbol = symbol;
  return quote;
}

}  // namespace vexmoor::ibkr
