// Prices that move: a seeded random walk of each quoted symbol's mid price
// with a fixed spread, rounded to the symbol's precision.
#pragma once

#include "scenario.hpp"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace dxsim {

class QuoteBoard {
 public:
  QuoteBoard(const std::vector<QuoteSeed>& seeds, double volatility, std::uint32_t seed);

  bool knows(const std::string& symbol) const;
  std::optional<double> mid_price(const std::string& symbol) const;
  // The price an order of that side trades at: the ask for a buy, the bid
  // for a sell, rounded to the symbol's precision.
  std::optional<double> trade_price(const std::string& symbol, bool buy) const;
  // Every quoted symbol, in scenario order.
  std::vector<std::string> symbols() const;

  // Moves every price one step.
  void step();
  // Moves every quote with a path to its next point; false when none had
  // one left. The walk goes on from the point reached.
  bool advance_paths();
  // The current bid and ask, rounded to the symbol's precision.
  std::optional<double> bid(const std::string& symbol) const;
  std::optional<double> ask(const std::string& symbol) const;

  // The QUOTE body entries of the known symbols among `symbols`, in that
  // order, as JSON text ("[]" when none is known), written directly: a steady
  // quote of tens of thousands of symbols goes out several times a second.
  std::string entries_text(const std::vector<std::string>& symbols, std::int64_t now_ms) const;

 private:
  struct Price {
    QuoteSeed seed;
    double mid = 0;
    std::string symbol_json;  // the symbol as a JSON string, quotes and escapes included
    double half_spread = 0;
    std::size_t next_point = 0;  // of the seed's path
  };
  const Price* find(const std::string& symbol) const;

  std::vector<Price> prices_;
  std::unordered_map<std::string, std::size_t> index_;  // symbol -> first price
  double volatility_;
  std::mt19937 generator_;
};

}  // namespace dxsim
