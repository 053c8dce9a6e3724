// What fills do to positions: a netting account, one position per
// instrument as a rule; a CLOSING order only ever reduces a position.
#include "book.hpp"

#include <algorithm>
#include <cmath>

namespace dxsim {
namespace {

std::string leg_member(const Json& order, const char* key) {
  const Json legs = member_or_null(order, "legs");
  if (!legs.is_array() || legs.empty()) return {};
  const Json value = member_or_null(legs[0], key);
  return value.is_string() ? value.get<std::string>() : id_text(value);
}

// The instrument an order trades: its symbol, and its id when it names one.
struct OrderInstrument {
  std::string symbol;
  std::string id;
};

}  // namespace

std::string Book::order_symbol(const Json& order) const {
  for (const char* key : {"instrument", "symbol"}) {
    if (std::string symbol = leg_member(order, key); !symbol.empty()) return symbol;
  }
  const auto it = by_instrument_id_.find(leg_member(order, "instrumentId"));
  if (it == by_instrument_id_.end()) return {};
  const Json symbol = member_or_null(instruments_[it->second], "symbol");
  return symbol.is_string() ? symbol.get<std::string>() : std::string();
}

namespace {

// Either shape: the id in the order's instruments map, else in its leg.
OrderInstrument instrument_of(const Book& book, const Json& order) {
  OrderInstrument out;
  out.symbol = book.order_symbol(order);
  const Json instruments = member_or_null(order, "instruments");
  if (instruments.is_object()) {
    for (const auto& item : instruments.items()) {
      if (item.key() == out.symbol) out.id = id_text(member_or_null(item.value(), "id"));
    }
  }
  if (out.id.empty()) out.id = leg_member(order, "instrumentId");
  return out;
}

}  // namespace

std::optional<std::string> Book::position_symbol(const Json& position) const {
  if (!position.is_object()) return std::nullopt;
  auto s = position.find("symbol");
  if (s != position.end() && s->is_string()) return s->get<std::string>();
  const std::string instrument_id =
      id_text(member_or_null(member_or_null(position, "positionKey"), "instrumentId"));
  if (instrument_id.empty()) return std::nullopt;
  const auto it = by_instrument_id_.find(instrument_id);
  if (it == by_instrument_id_.end()) return std::nullopt;
  const Json symbol = member_or_null(instruments_[it->second], "symbol");
  if (!symbol.is_string()) return std::nullopt;
  return symbol.get<std::string>();
}

Json* Book::target_position(SimAccount& account, const Json& order, bool closing,
                            double signed_quantity, const std::string* position_code) {
  const OrderInstrument instrument = instrument_of(*this, order);
  for (Json& p : account.positions) {
    if (!p.is_object()) continue;
    const Json key = member_or_null(p, "positionKey");
    if (position_code != nullptr) {
      if (id_text(member_or_null(key, "positionCode")) == *position_code) return &p;
      continue;
    }
    if (position_symbol(p) != instrument.symbol) continue;
    const std::string own_id = id_text(member_or_null(key, "instrumentId"));
    if (!instrument.id.empty() && !own_id.empty() && own_id != instrument.id) continue;
    const double held = number_or(p, "quantity", 0.0);
    // A closing order reduces a position on the other side of the market.
    if (closing && (held == 0 || (held > 0) == (signed_quantity > 0))) continue;
    return &p;
  }
  return nullptr;
}

bool Book::apply_fill(SimAccount& account, const Json& order, double signed_quantity, double price,
                      const std::string* position_code, std::int64_t now_ms) {
  const bool closing = leg_member(order, "positionEffect") == "CLOSING";
  Json* position = target_position(account, order, closing, signed_quantity, position_code);
  if (position == nullptr) {
    if (closing) return false;
    OrderInstrument instrument = instrument_of(*this, order);
    if (instrument.id.empty()) {
      if (const Json* known = this->instrument(instrument.symbol))
        instrument.id = id_text(member_or_null(*known, "id"));
    }
    const std::string code = id_text(member_or_null(order, "orderId"));
    Json fresh = Json::object();
    fresh["uid"] = account.id + "-" + code;
    fresh["accountId"] = account.id;
    Json key = Json::object();
    if (const auto id = parse_integer(instrument.id)) key["instrumentId"] = *id;
    key["positionCode"] = code;
    fresh["positionKey"] = key;
    fresh["quantity"] = quantity_value(signed_quantity);
    fresh["cost"] = signed_quantity * price;
    fresh["costBasis"] = price;
    fresh["openCost"] = signed_quantity * price;
    fresh["time"] = now_ms;
    fresh["modifiedTime"] = now_ms;
    fresh["takeProfit"] = nullptr;
    fresh["stopLoss"] = nullptr;
    // Without an instrument id a client cannot tell the symbol otherwise.
    if (!key.contains("instrumentId")) fresh["symbol"] = instrument.symbol;
    account.positions.push_back(std::move(fresh));
    return true;
  }

  const double held = number_or(*position, "quantity", 0.0);
  const double basis = number_or(*position, "costBasis", price);
  double after = held + signed_quantity;
  double new_basis = basis;
  // Against the position: the part up to flat realises its P&L.
  if (held != 0 && (held > 0) != (signed_quantity > 0)) {
    const double reduced = std::min(std::fabs(signed_quantity), std::fabs(held));
    account.realized += (price - basis) * (held > 0 ? reduced : -reduced);
  }
  if (closing) {
    // Never past zero: closing more than is held closes it all.
    if (std::fabs(signed_quantity) > std::fabs(held)) after = 0;
  } else if (held == 0 || (held > 0) == (signed_quantity > 0)) {
    new_basis = (std::fabs(held) * basis + std::fabs(signed_quantity) * price) / std::fabs(after);
  } else if (after != 0 && (after > 0) != (held > 0)) {
    new_basis = price;
  }
  if (after == 0) {
    account.positions.erase(account.positions.begin() + (position - &account.positions[0]));
    return true;
  }
  (*position)["quantity"] = quantity_value(after);
  (*position)["costBasis"] = new_basis;
  (*position)["cost"] = after * new_basis;
  (*position)["openCost"] = after * new_basis;
  (*position)["modifiedTime"] = now_ms;
  return true;
}

}  // namespace dxsim
