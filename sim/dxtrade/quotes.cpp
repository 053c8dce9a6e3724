#include "quotes.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace dxsim {
namespace {

// A double as the JSON writer writes it: the shortest text that reads back
// the same, with ".0" on whole numbers.
void append_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  out += text;
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

double round_to(double value, int precision) {
  const double scale = std::pow(10.0, precision);
  return std::round(value * scale) / scale;
}

}  // namespace

QuoteBoard::QuoteBoard(const std::vector<QuoteSeed>& seeds, double volatility, std::uint32_t seed)
    : volatility_(volatility), generator_(seed) {
  for (auto& s : seeds) {
    index_.emplace(s.symbol, prices_.size());
    const double half_spread = (s.ask - s.bid) / 2;
    prices_.push_back({s, (s.bid + s.ask) / 2, dump_compact(Json(s.symbol)), half_spread});
  }
}

const QuoteBoard::Price* QuoteBoard::find(const std::string& symbol) const {
  const auto it = index_.find(symbol);
  return it == index_.end() ? nullptr : &prices_[it->second];
}

std::optional<double> QuoteBoard::trade_price(const std::string& symbol, bool buy) const {
  const Price* price = find(symbol);
  if (price == nullptr) return std::nullopt;
  return round_to(buy ? price->mid + price->half_spread : price->mid - price->half_spread,
                  price->seed.precision);
}

std::vector<std::string> QuoteBoard::symbols() const {
  std::vector<std::string> out;
  out.reserve(prices_.size());
  for (const auto& price : prices_) out.push_back(price.seed.symbol);
  return out;
}

bool QuoteBoard::knows(const std::string& symbol) const { return find(symbol) != nullptr; }

std::optional<double> QuoteBoard::mid_price(const std::string& symbol) const {
  const Price* price = find(symbol);
  if (price == nullptr) return std::nullopt;
  return round_to(price->mid, price->seed.precision);
}

void QuoteBoard::step() {
  std::normal_distribution<double> noise(0.0, 1.0);
  for (auto& price : prices_) {
    const double next = price.mid * std::exp(volatility_ * noise(generator_));
    // Never let the bid reach zero, however long the walk runs.
    if (next - price.half_spread > price.seed.bid / 100) price.mid = next;
  }
}

bool QuoteBoard::advance_paths() {
  bool moved = false;
  for (auto& price : prices_) {
    if (price.next_point >= price.seed.path.size()) continue;
    const QuoteSeed::Point& point = price.seed.path[price.next_point++];
    price.mid = (point.bid + point.ask) / 2;
    price.half_spread = (point.ask - point.bid) / 2;
    moved = true;
  }
  return moved;
}

std::optional<double> QuoteBoard::bid(const std::string& symbol) const {
  return trade_price(symbol, false);
}

std::optional<double> QuoteBoard::ask(const std::string& symbol) const {
  return trade_price(symbol, true);
}

std::string QuoteBoard::entries_text(const std::vector<std::string>& symbols,
                                     std::int64_t now_ms) const {
  std::string out = "[";
  const std::string date = std::to_string(now_ms);
  for (const auto& symbol : symbols) {
    const Price* price = find(symbol);
    if (price == nullptr) continue;
    const double half_spread = price->half_spread;
    const int digits = price->seed.precision;
    if (out.size() > 1) out += ',';
    out += "{\"symbol\":";
    out += price->symbol_json;
    out += ",\"bid\":";
    append_number(out, round_to(price->mid - half_spread, digits));
    out += ",\"ask\":";
    append_number(out, round_to(price->mid + half_spread, digits));
    out += ",\"markPrice\":";
    append_number(out, round_to(price->mid, digits));
    out += ",\"date\":";
    out += date;
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace dxsim
