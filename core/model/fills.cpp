#include "vexmoor/fills.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace vexmoor {
namespace {

bool same_text_any_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// The number after the last '.', when it is one.
std::optional<long long> correction_number(const std::string& execution_id) {
  const std::size_t dot = execution_id.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  long long value = 0;
  const char* first = execution_id.data() + dot + 1;
  const char* last = execution_id.data() + execution_id.size();
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last || first == last) return std::nullopt;
  return value;
}

// Whether `fresh` replaces `held`, both of one execution (or its
// corrections): the same id again, or a later correction. Suffixes that are
// not numbers are taken in arrival order.
bool supersedes(const Fill& fresh, const Fill& held) {
  if (fresh.execution_id == held.execution_id) return true;
  const auto fresh_number = correction_number(*fresh.execution_id);
  const auto held_number = correction_number(*held.execution_id);
  if (fresh_number && held_number) return *fresh_number >= *held_number;
  return true;
}

std::optional<double> finite(std::optional<double> value) {
  if (value && std::isfinite(*value)) return value;
  return std::nullopt;
}

}  // namespace

std::string fill_time_iso(std::int64_t time_ms) {
  std::string text = epoch_ms_to_iso(time_ms);
  const std::int64_t millis = ((time_ms % 1000) + 1000) % 1000;
  if (text.empty() || millis == 0) return text;
  text.pop_back();  // the Z
  text += '.';
  text += static_cast<char>('0' + millis / 100);
  text += static_cast<char>('0' + millis / 10 % 10);
  text += static_cast<char>('0' + millis % 10);
  text += 'Z';
  return text;
}

bool passes(const FillQuery& query, const Fill& fill) {
  if (query.since_ms && fill.time_ms && *fill.time_ms < *query.since_ms) return false;
  if (query.symbol && !same_text_any_case(*query.symbol, fill.symbol)) return false;
  return true;
}

std::string execution_id_base(const std::string& execution_id) {
  const std::size_t dot = execution_id.rfind('.');
  return dot == std::string::npos ? execution_id : execution_id.substr(0, dot);
}

void FillBook::add(Fill fill) {
  std::string key;
  if (fill.execution_id) {
    key = "execution:" + execution_id_base(*fill.execution_id);
  } else if (fill.order_id) {
    key = "order:" + *fill.order_id;
  } else {
    // Nothing names it: only an identical report is the same fill.
    if (std::find(fills_.begin(), fills_.end(), fill) == fills_.end())
      fills_.push_back(std::move(fill));
    return;
  }
  const auto found = by_key_.find(key);
  if (found == by_key_.end()) {
    by_key_.emplace(std::move(key), fills_.size());
    fills_.push_back(std::move(fill));
    return;
  }
  Fill& held = fills_[found->second];
  if (fill.execution_id) {
    if (!supersedes(fill, held)) return;
    if (fill.execution_id == held.execution_id && !fill.commission) {
      // A repeated report without its commission keeps the one known.
      fill.commission = held.commission;
      fill.commission_currency = held.commission_currency;
      if (!fill.realized_pnl) fill.realized_pnl = held.realized_pnl;
    }
  } else if (fill.quantity < held.quantity) {
    return;  // an older report of the order, from before its last fill
  }
  held = std::move(fill);
}

void FillBook::add(const std::vector<Fill>& fills) {
  for (const Fill& fill : fills) add(fill);
}

std::vector<Fill> FillBook::fills() const {
  std::vector<Fill> sorted = fills_;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Fill& a, const Fill& b) {
    if (!a.time_ms || !b.time_ms) return !a.time_ms && b.time_ms;
    return *a.time_ms < *b.time_ms;
  });
  return sorted;
}

std::optional<Fill> fill_from_order(const Order& order) {
  const OrderLeg* leg = order.legs && !order.legs->empty() ? &order.legs->front() : nullptr;
  std::optional<double> filled = finite(order.filled_quantity);
  if ((!filled || *filled == 0.0) && leg != nullptr) filled = finite(leg->filled_quantity);
  std::optional<double> price = finite(order.average_price);
  if (!price && leg != nullptr) price = finite(leg->average_price);
  if (!filled || *filled == 0.0 || !price) return std::nullopt;

  Fill fill;
  fill.account_id = order.account.value_or("");
  if (order.instrument) {
    fill.symbol = *order.instrument;
  } else if (leg != nullptr && leg->instrument) {
    fill.symbol = *leg->instrument;
  }
  if (const auto side = order.side ? side_from_name(*order.side) : std::nullopt) {
    fill.side = *side;
  } else {
    // DXtrade gives sells as negative quantities.
    const double sign = order.quantity && *order.quantity != 0.0 ? *order.quantity : *filled;
    fill.side = sign < 0.0 ? OrderSide::Sell : OrderSide::Buy;
  }
  fill.quantity = std::fabs(*filled);
  fill.price = *price;
  if (order.last_fill_time) {
    fill.time_ms = order.last_fill_time;
  } else if (order.modified_time) {
    fill.time_ms = order.modified_time;
  } else {
    fill.time_ms = order.created_time;
  }
  fill.order_id = order.order_id ? order.order_id : order.order_chain_id;
  return fill;
}

}  // namespace vexmoor
