// Quotes: the symbols a handle was asked to quote, and ticks as Quote
// events. The handle records the symbols; the stream's market-data thread
// makes the requests, so symbols asked for before the stream starts wait
// for it instead of being lost.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "tws/market_data.hpp"
#include "vexmoor/types.hpp"

namespace vexmoor::ibkr {

class QuoteDesk {
 public:
  // Records the symbols not asked for yet (each once, however often given).
  void add(const std::vector<std::string>& symbols);
  // The symbols recorded since the last take, in the order given.
  std::vector<std::string> take_new();
  // A symbol whose quotes cannot be had, so that a later add asks again.
  void forget(const std::string& symbol);

  // The request ids of market data requests: the gateway's late errors about
  // them (after a cancel) are no order's notices.
  void note_request(std::int32_t request_id);
  bool is_market_data_request(std::int32_t request_id) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> asked_;
  std::vector<std::string> new_;
  std::unordered_set<std::int32_t> request_ids_;
};

// The Quote that one market data item makes of `symbol`'s top of book
// (which it updates): only the values this item changed, with the last
// trade's time when the item carried it and `received_ms` otherwise.
// Nothing when no bid, ask, last or time changed (sizes, the close, a side
// cleared to "no quote": a Quote cannot take a value away).
std::optional<PriceQuote> quote_from_tick(const std::string& symbol, tws::TopOfBook& book,
                                          const tws::MarketDataItem& item,
                                          std::int64_t received_ms);

}  // namespace vexmoor::ibkr
