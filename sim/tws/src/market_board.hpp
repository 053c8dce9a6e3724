// The market-data instruments of a scenario and their current prices, which
// the steady quotes move by a seeded random walk of the mid price.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tws_sim/scenario.hpp"

namespace vexmoor::tws_sim {

class MarketBoard {
 public:
  MarketBoard(const MarketData& data, const SteadyQuotes& steady);

  // The instrument a request names: by conId when non-zero, else by symbol
  // (any case), security type and currency when given.
  const MarketQuote* find(std::int64_t con_id, std::string_view symbol, std::string_view sec_type,
                          std::string_view currency) const;
  const MarketQuote* find_symbol(std::string_view symbol) const;
  bool live_data(const MarketQuote& quote) const;

  // Current prices as wire text; empty when the scenario gives none. Bid and
  // ask are "-1" while the scenario says there is no quote.
  std::string bid(const MarketQuote& quote) const;
  std::string ask(const MarketQuote& quote) const;
  std::string last(const MarketQuote& quote) const;

  // Moves every two-sided quote one step.
  void step();
  // Moves every quote with a path to its next point; false when none had
  // one left.
  bool advance_paths();
  // The current bid, ask and last as numbers; absent when not known.
  std::optional<double> bid_price(const MarketQuote& quote) const;
  std::optional<double> ask_price(const MarketQuote& quote) const;

 private:
  struct Walk {
    double mid = 0;
    double half_spread = 0;
    int decimals = 2;
    bool moved = false;          // prices come from the walk once it has stepped
    std::optional<double> last;  // a path point's last price
    std::size_t next_point = 0;  // of the quote's path
  };
  const Walk* walk_of(const MarketQuote& quote) const;

  const MarketData& data_;
  double volatility_;
  std::mt19937 generator_;
  std::unordered_map<std::string, std::size_t> by_symbol_;   // upper-cased symbol -> first quote
  std::unordered_map<std::int64_t, std::size_t> by_con_id_;  // conId -> first quote
  std::vector<Walk> walks_;                                  // one per quote
};

// Decimals of a tick size text such as "0.01" (2) or "0.0001" (4).
int decimals_of(std::string_view tick);
// A price rounded to `decimals`, without trailing zeros ("187.4", "150").
std::string price_text(double value, int decimals);

}  // namespace vexmoor::tws_sim
