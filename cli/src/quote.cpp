#include "quote.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "failure_output.hpp"
#include "quote_table.hpp"
#include "status_text.hpp"
#include "vexmoor/records_json.hpp"
#include "vexmoor/terminal_text.hpp"
#include "vexmoor/trading.hpp"

namespace vexmoor::cli {
namespace {

using Clock = std::chrono::steady_clock;

std::string joined_safe(const std::vector<std::string>& symbols) {
  std::string out;
  for (const std::string& symbol : symbols) {
    if (!out.empty()) out += ", ";
    out += terminal_safe(symbol);
  }
  return out;
}

}  // namespace

std::string quotes_json(const std::vector<PriceQuote>& quotes) { return to_json(quotes); }

int run_quote(BrokerSession session, const QuoteOptions& options) {
  auto started = std::move(*session.streamer).start();
  session.streamer.reset();
  if (!started) {
    write_failure(options.json,
                  fmt::format("Failed to start the stream: {}\n", started.error().display()),
                  started.error());
    return 1;
  }
  OwnedStream stream(std::move(started).value());
  if (auto subscribed = session.handle->subscribe_quotes(options.symbols); !subscribed) {
    write_failure(options.json,
                  fmt::format("Quote subscription failed: {}\n", subscribed.error().display()),
                  subscribed.error());
    stream.end_and_disconnect(*session.handle);
    return 1;
  }
  fmt::print(stderr, "Waiting up to {} for quotes of {}...\n", seconds_text(options.wait),
             joined_safe(options.symbols));
  const bool stream_alive = follow_until_quoted(stream.events(), session.state, options.symbols,
                                                Clock::now() + options.wait);
  stream.end_and_disconnect(*session.handle);
  if (!stream_alive) fmt::print(stderr, "The stream ended before every quote came.\n");

  const std::vector<PriceQuote> quotes = quotes_of(session.state, options.symbols);
  std::string out;
  if (options.json) {
    out = quotes_json(quotes) + "\n";
  } else {
    for (const std::string& line : quote_table_lines(session.state, quotes)) out += line + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);

  std::vector<std::string> missing;
  for (const PriceQuote& quote : quotes) {
    if (!has_any_price(quote)) missing.push_back(quote.symbol);
  }
  if (missing.empty()) return 0;
  fmt::print(stderr, "No quote for {}\n", joined_safe(missing));
  return 1;
}

}  // namespace vexmoor::cli
