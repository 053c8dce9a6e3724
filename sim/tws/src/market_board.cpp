#include "market_board.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "field_cursor.hpp"

namespace vexmoor::tws_sim {

namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

std::optional<double> number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return parse_double(text);
}

}  // namespace

int decimals_of(std::string_view tick) {
  const auto dot = tick.find('.');
  if (dot == std::string_view::npos) return 0;
  std::size_t end = tick.size();
  while (end > dot + 1 && tick[end - 1] == '0') --end;
  return static_cast<int>(end - dot - 1);
}

std::string price_text(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text(buffer);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text == "-0" ? "0" : text;
}

MarketBoard::MarketBoard(const MarketData& data, const SteadyQuotes& steady)
    : data_(data), volatility_(steady.volatility), generator_(steady.seed) {
  walks_.resize(data_.quotes.size());
  for (std::size_t i = 0; i < data_.quotes.size(); ++i) {
    const MarketQuote& q = data_.quotes[i];
    by_symbol_.emplace(upper(q.symbol), i);
    if (q.con_id != 0) by_con_id_.emplace(q.con_id, i);
    Walk& w = walks_[i];
    w.decimals = decimals_of(q.min_tick.empty() ? data_.min_tick : q.min_tick);
    const auto bid = number(q.bid);
    const auto ask = number(q.ask);
    if (bid && ask && *bid > 0 && *ask >= *bid) {
      w.mid = (*bid + *ask) / 2;
      w.half_spread = (*ask - *bid) / 2;
    }
  }
}

const MarketQuote* MarketBoard::find_symbol(std::string_view symbol) const {
  const auto it = by_symbol_.find(upper(symbol));
  return it == by_symbol_.end() ? nullptr : &data_.quotes[it->second];
}

const MarketQuote* MarketBoard::find(std::int64_t con_id, std::string_view symbol,
                                     std::string_view sec_type, std::string_view currency) const {
  if (con_id != 0) {
    const auto it = by_con_id_.find(con_id);
    return it == by_con_id_.end() ? nullptr : &data_.quotes[it->second];
  }
  const MarketQuote* q = find_symbol(symbol);
  if (q == nullptr) return nullptr;
  if (!sec_type.empty() && sec_type != q->sec_type) return nullptr;
  if (!currency.empty() && currency != q->currency) return nullptr;
  return q;
}

bool MarketBoard::live_data(const MarketQuote& quote) const {
  return quote.subscribed.value_or(data_.subscribed);
}

const MarketBoard::Walk* MarketBoard::walk_of(const MarketQuote& quote) const {
  const Walk& w = walks_[static_cast<std::size_t>(&quote - data_.quotes.data())];
  return w.moved ? &w : nullptr;
}

std::string MarketBoard::bid(const MarketQuote& quote) const {
  const Walk* w = walk_of(quote);
  return w ? price_text(w->mid - w->half_spread, w->decimals) : quote.bid;
}

std::string MarketBoard::ask(const MarketQuote& quote) const {
  const Walk* w = walk_of(quote);
  return w ? price_text(w->mid + w->half_spread, w->decimals) : quote.ask;
}

std::string MarketBoard::last(const MarketQuote& quote) const {
  const Walk* w = walk_of(quote);
  if (w && w->last) return price_text(*w->last, w->decimals);
  return w && !quote.last.empty() ? price_text(w->mid, w->decimals) : quote.last;
}

std::optional<double> MarketBoard::bid_price(const MarketQuote& quote) const {
  const auto value = number(bid(quote));
  return value && *value > 0 ? value : std::nullopt;
}

std::optional<double> MarketBoard::ask_price(const MarketQuote& quote) const {
  const auto value = number(ask(quote));
  return value && *value > 0 ? value : std::nullopt;
}

bool MarketBoard::advance_paths() {
  bool moved = false;
  for (std::size_t i = 0; i < data_.quotes.size(); ++i) {
    const MarketQuote& q = data_.quotes[i];
    Walk& w = walks_[i];
    if (w.next_point >= q.path.size()) continue;
    const MarketQuote::PathPoint& point = q.path[w.next_point++];
    // The walk goes on from the point reached.
    const double bid = number(point.bid).value_or(w.mid - w.half_spread);
    const double ask = number(point.ask).value_or(w.mid + w.half_spread);
    if (bid > 0 && ask >= bid) {
      w.mid = (bid + ask) / 2;
      w.half_spread = (ask - bid) / 2;
    }
    if (const auto last = number(point.last)) w.last = last;
    w.moved = true;
    moved = true;
  }
  return moved;
}

void MarketBoard::step() {
  std::normal_distribution<double> noise(0.0, 1.0);
  for (Walk& w : walks_) {
    if (w.mid <= 0) continue;
    const double next = w.mid * std::exp(volatility_ * noise(generator_));
    // The bid never reaches zero, however long the walk runs.
    if (next - w.half_spread > 0) w.mid = next;
    w.last.reset();
    w.moved = true;
  }
}

}  // namespace vexmoor::tws_sim
