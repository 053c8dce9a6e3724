#include "quote_table.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "report_format.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli {
namespace {

// Beyond this many decimals a precision from the platform is taken as bogus.
constexpr int kMaxPrecision = 12;

constexpr std::array<std::string_view, 5> kHeader = {"Symbol", "Bid", "Ask", "Last", "Time"};

}  // namespace

std::string price_text(const std::optional<double>& price, std::optional<int> precision) {
  if (!price) return std::string(kNoValue);
  if (precision && *precision >= 0 && *precision <= kMaxPrecision) return fixed(*price, *precision);
  if (!std::isfinite(*price)) return fixed(*price, 0);
  std::string text = fmt::format("{}", *price);
  // 150 reads as a count; a price keeps a decimal.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::optional<int> symbol_precision(const AppState& state, std::string_view symbol) {
  for (const Instrument& instrument : state.instruments) {
    if (instrument.symbol && *instrument.symbol == symbol && instrument.precision)
      return *instrument.precision;
  }
  return std::nullopt;
}

std::vector<PriceQuote> quotes_of(const AppState& state, const std::vector<std::string>& symbols) {
  std::vector<PriceQuote> out;
  out.reserve(symbols.size());
  for (const std::string& symbol : symbols) {
    if (const auto found = state.quotes.find(symbol); found != state.quotes.end()) {
      out.push_back(found->second);
    } else {
      PriceQuote missing;
      missing.symbol = symbol;
      out.push_back(std::move(missing));
    }
  }
  return out;
}

namespace {

// The decimals of the shortest exact form of a price ("190.0" has none
// needed beyond the point, "189.98" two).
int decimals_of(double price) {
  if (!std::isfinite(price)) return 0;
  const std::string text = fmt::format("{}", price);
  if (text.find('e') != std::string::npos) return -1;
  const std::size_t point = text.find('.');
  return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

// Decimals for the prices of one quote: the instrument's, else as many as
// the most precise of its prices needs, so that bid, ask and last line up.
std::optional<int> row_precision(const AppState& state, const PriceQuote& quote) {
  if (auto known = symbol_precision(state, quote.symbol)) return known;
  int most = 0;
  for (const auto& price : {quote.bid, quote.ask, quote.last}) {
    if (!price) continue;
    const int decimals = decimals_of(*price);
    if (decimals < 0) return std::nullopt;  // exponent form: leave each price as it is
    most = std::max(most, decimals);
  }
  return most;
}

}  // namespace

bool has_both_sides(const PriceQuote& quote) { return quote.bid && quote.ask; }

bool has_any_price(const PriceQuote& quote) { return quote.bid || quote.ask || quote.last; }

std::vector<std::string> quote_table_lines(const AppState& state,
                                           const std::vector<PriceQuote>& quotes) {
  std::vector<std::array<std::string, 5>> cells;
  cells.reserve(quotes.size() + 1);
  cells.push_back({std::string(kHeader[0]), std::string(kHeader[1]), std::string(kHeader[2]),
                   std::string(kHeader[3]), std::string(kHeader[4])});
  for (const PriceQuote& quote : quotes) {
    const auto precision = row_precision(state, quote);
    cells.push_back({terminal_safe(quote.symbol), price_text(quote.bid, precision),
                     price_text(quote.ask, precision), price_text(quote.last, precision),
                     quote.time ? epoch_ms_to_iso(*quote.time) : std::string(kNoValue)});
  }
  std::array<std::size_t, 5> widths{};
  for (const auto& row : cells) {
    for (std::size_t column = 0; column < row.size(); ++column) {
      widths[column] = std::max(widths[column], char_count(row[column]));
    }
  }
  std::vector<std::string> lines;
  lines.reserve(cells.size());
  for (const auto& row : cells) {
    // Prices right-aligned so that their decimals line up; the time last,
    // without trailing blanks.
    lines.push_back(fmt::format("{}  {}  {}  {}  {}", align_left(row[0], widths[0]),
                                align_right(row[1], widths[1]), align_right(row[2], widths[2]),
                                align_right(row[3], widths[3]), row[4]));
  }
  return lines;
}

}  // namespace vexmoor::cli
