// An order's protection and the market: when an entry with a stopLoss or a
// takeProfit fills, a STOP and a LIMIT order that close the position go on
// the book; working stops fill when the quote reaches them (a stop-limit
// then works as a limit); a take-profit fills when the quote reaches it;
// when one order of a pair fills, the other is cancelled.
#include "platform.hpp"

#include <cmath>

namespace dxsim {
namespace {

// Carries an order from its fill to its protection and back. after_fill turns the ticket stored in
// protection_ into closing orders, links them in protection_pairs_ and calls meet_the_market. That
// compares working orders with the current bid or ask and calls after_fill again for what it
// fills, so the two recurse until no further order is reached. triggered_ remembers stop-limits
// between passes. An order that leaves the book must go through forget_links, or its entries
// outlive it.
bool is_buy(const Json& order) { return number_or(order, "quantity", 0) > 0; }

// Reads the instrument of the first leg; an order without legs or with a non-string instrument
// gives an empty string.
std::string symbol_of(const Json& order) {
  const Json legs = member_or_null(order, "legs");
  const Json symbol =
      legs.is_array() && !legs.empty() ? member_or_null(legs[0], "instrument") : Json();
  return symbol.is_string() ? symbol.get<std::string>() : std::string();
}

std::optional<double> price_member(const Json& order, const char* key) {
  const Json value = member_or_null(order, key);
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

}  // namespace

void Platform::after_fill(const std::string& account_id, const Json& done, double price) {
  const std::string chain = id_text(member_or_null(done, "orderChainId"));
  // The links go before the status check, so they are dropped for a fill that ended in another
  // status too, while the ticket in protection_ stays unless the order is COMPLETED.
  forget_links(chain);
  if (member_or_null(done, "status") != "COMPLETED") return;
  const auto entry = protection_.find(chain);
  if (entry == protection_.end()) return;
  // Copied because the erase below destroys the stored ticket, and the legs are still built from
  // it.
  const OrderTicket ticket = entry->second;
  protection_.erase(entry);
  SimAccount* account = book_.find(account_id);
  if (account == nullptr) return;
  const bool buy = ticket.quantity > 0;
  const auto leg_order = [&](const OrderTicket::ProtectionLeg& leg, const std::string& type,
                             double away) {
    OrderTicket order;
    order.account_id = account_id;
    order.symbol = ticket.symbol;
    order.instrument_id = ticket.instrument_id;
    order.position_effect = "CLOSING";
    order.side = buy ? "SELL" : "BUY";
    order.order_type = type;
    order.quantity = -ticket.quantity;
    // A leg holds either a price or a distance from the fill. A buy of 10 filled at 1.2000 with
    // distances 0.0050 and 0.0100 gets a stop at 1.1950 and a limit at 1.2100, both with quantity
    // -10; for a sell the signs turn round.
    const double at = leg.fixed_price ? leg.value : price + away * leg.value;
    (type == "STOP" ? order.stop_price : order.limit_price) = at;
    order.time_in_force = "GTC";
    order.request_id = ticket.request_id;
    return order;
  };
  std::vector<OrderTicket> legs;
  if (ticket.stop_loss) legs.push_back(leg_order(*ticket.stop_loss, "STOP", buy ? -1.0 : 1.0));
  if (ticket.take_profit) legs.push_back(leg_order(*ticket.take_profit, "LIMIT", buy ? 1.0 : -1.0));
  Json also = Json::array();
  std::vector<std::string> working;
  const std::int64_t now = epoch_ms();
  for (const OrderTicket& leg : legs) {
    Json order = book_.make_order(leg, now);
    const OrderOutcome& outcome = scenario_.order_outcome.for_order(leg.symbol, leg.order_type);
    if (outcome.result == OrderOutcome::Result::Rejected ||
        outcome.result == OrderOutcome::Result::Refused) {
      // A leg the scenario turns down never works on the book; it is reported in the same message
      // as the working ones.
      also.push_back(book_.reject(*account, std::move(order), outcome.reason, outcome.code, now));
      continue;
    }
    working.push_back(id_text(order["orderChainId"]));
    book_.add_working(*account, order);
  }
  for (const std::string& id : working) {
    std::string other;
    for (const std::string& candidate : working) {
      if (candidate != id) other = candidate;
    }
    // A lone leg is stored with an empty partner. The entry is still needed, since its key is what
    // marks the order as protection.
    protection_pairs_[id] = other;
  }
  push_to_all(book_.orders_message(*account, also));
  // The new orders may be reached already: a sell stop at 1.1950 with the bid at 1.1940 fills
  // here, after clients have seen it working.
  meet_the_market(now);
}

void Platform::meet_the_market(std::int64_t now_ms) {
  for (const SimAccount& listed : book_.accounts()) {
    // The orders that fill now, found before any fill changes the book.
    std::vector<std::pair<std::string, double>> fills;
    for (const Json& order : listed.orders) {
      if (!order.is_object()) continue;
      const std::string type =
          member_or_null(order, "type").is_string() ? order["type"].get<std::string>() : "";
      const std::string chain = id_text(member_or_null(order, "orderChainId"));
      const std::string symbol = symbol_of(order);
      const bool buy = is_buy(order);
      // A buy trades at the ask and a sell at the bid; without a quote for the symbol the order
      // waits.
      const std::optional<double> market = buy ? quotes_.ask(symbol) : quotes_.bid(symbol);
      if (!market) continue;
      const auto reached = [&](std::optional<double> stop) {
        return stop && (buy ? *market >= *stop : *market <= *stop);
      };
      const auto limit_fill = [&]() -> std::optional<double> {
        const auto limit = price_member(order, "limitPrice");
        // A limit fills at its own price even when the market is better: a sell limit at 1.2100
        // with the bid at 1.2130 fills at 1.2100.
        if (limit && (buy ? *market <= *limit : *market >= *limit)) return limit;
        return std::nullopt;
      };
      std::optional<double> price;
      if (type == "STOP") {
        // A stop fills at the market price, which can lie beyond the stop when the quote jumps.
        if (reached(price_member(order, "stopPrice"))) price = market;
      } else if (type == "STOP_LIMIT") {
        // Once triggered, the stop price no longer matters. A buy with stop 1.2100 and limit
        // 1.2120 triggers at ask 1.2150 without filling, then fills at 1.2120 when the ask falls
        // to 1.2115.
        if (!triggered_.contains(chain) && reached(price_member(order, "stopPrice")))
          triggered_.insert(chain);
        if (triggered_.contains(chain)) price = limit_fill();
      } else if (type == "LIMIT" && protection_pairs_.contains(chain)) {
        // Other LIMIT orders are left alone here, even when the market has reached them.
        price = limit_fill();
      }
      if (price) fills.emplace_back(chain, *price);
    }
    const std::string account_id = listed.id;
    for (const auto& [chain, price] : fills) {
      SimAccount* account = book_.find(account_id);
      if (account == nullptr) break;
      // Taking the order off the book claims the fill: the after_fill call of an earlier entry may
      // already have filled this one in a nested pass.
      auto order = book_.take_working(*account, chain);
      if (!order) continue;  // cancelled as the other order of a pair that filled before it
      const auto pair = protection_pairs_.find(chain);
      // Copied before after_fill, which erases this link.
      const std::string other = pair == protection_pairs_.end() ? std::string() : pair->second;
      const Json done = book_.complete(*account, std::move(*order), price, now_ms);
      Json also = Json::array({done});
      if (!other.empty() && member_or_null(done, "status") == "COMPLETED") {
        if (auto cancelled = book_.cancel(*account, other, now_ms)) also.push_back(*cancelled);
        forget_links(other);
      }
      if (member_or_null(done, "status") == "COMPLETED")
        push_to_all(book_.positions_message(*account));
      push_to_all(book_.orders_message(*account, also));
      after_fill(account_id, done, price);
    }
  }
}

// Finds protection by symbol among the account's orders and cancels both sides of a pair, as each
// has its own key in protection_pairs_. The chain ids are collected first because cancelling
// changes the list being walked.
void Platform::cancel_protection_of(const std::string& account_id, const Json& closing) {
  SimAccount* account = book_.find(account_id);
  if (account == nullptr) return;
  const std::string symbol = symbol_of(closing);
  std::vector<std::string> chains;
  for (const Json& order : account->orders) {
    const std::string chain = id_text(member_or_null(order, "orderChainId"));
    if (protection_pairs_.contains(chain) && symbol_of(order) == symbol) chains.push_back(chain);
  }
  if (chains.empty()) return;
  Json cancelled = Json::array();
  for (const std::string& chain : chains) {
    if (auto order = book_.cancel(*account, chain, epoch_ms())) cancelled.push_back(*order);
    forget_links(chain);
  }
  push_to_all(book_.orders_message(*account, cancelled));
}

// Erases the entries under this id alone; a partner's entry needs its own call. A ticket waiting
// in protection_ is untouched, which lets after_fill call this before looking it up.
void Platform::forget_links(const std::string& order_chain_id) {
  protection_pairs_.erase(order_chain_id);
  triggered_.erase(order_chain_id);
}

}  // namespace dxsim
