// `quote SYMBOL...`: subscribe, follow the stream until every symbol has a
// bid and an ask or the wait is over, print one row per symbol.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "vexmoor/broker.hpp"

namespace vexmoor::cli {

struct QuoteOptions {
  std::vector<std::string> symbols;
  std::chrono::milliseconds wait{10'000};
  bool json = false;
};

// Exit status 0 when every symbol got a price, 1 when one got none (named on
// standard error) or the stream or subscription failed.
int run_quote(BrokerSession session, const QuoteOptions& options);

// The quotes of `symbols` as `quote --json` prints them: [PriceQuote, ...].
std::string quotes_json(const std::vector<PriceQuote>& quotes);

}  // namespace vexmoor::cli
