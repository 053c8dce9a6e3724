// The accounts of the simulated platform and what trading does to them:
// working orders, positions, past orders. Shared by every session, as a real
// platform's books are. Not thread-safe: the server runs it on one thread.
#pragma once

#include "scenario.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace dxsim {

// An order request the platform has already checked.
struct OrderTicket {
  std::string account_id;
  std::string symbol;
  std::optional<std::int64_t> instrument_id;
  std::string position_effect;
  std::string side;        // "BUY" or "SELL"
  std::string order_type;  // "MARKET", "LIMIT", "STOP", "STOP_LIMIT"
  double quantity = 0;     // signed: negative sells
  std::optional<double> limit_price;
  std::optional<double> stop_price;  // STOP, STOP_LIMIT
  std::string time_in_force;
  std::string request_id;
  // Orders to place on the position when this one fills: a stop-loss (a
  // STOP) and a take-profit (a LIMIT), each a price or an offset from the
  // fill price.
  struct ProtectionLeg {
    bool fixed_price = true;
    double value = 0;
  };
  std::optional<ProtectionLeg> stop_loss;
  std::optional<ProtectionLeg> take_profit;
  std::optional<std::string> position_code;  // the position a close names
};

// How the platform writes the orders it makes (Scenario::real_shapes).
struct WireShapes {
  bool real = false;
  int instrument_batch_size = 0;
};

class Book {
 public:
  Book(std::vector<SimAccount> accounts, Json instruments, std::int64_t next_order_id,
       WireShapes shapes = {});

  SimAccount* find(const std::string& account_id);
  const std::vector<SimAccount>& accounts() const { return accounts_; }
  const Json& instruments() const { return instruments_; }
  const Json* instrument(const std::string& symbol) const;
  // The INSTRUMENTS messages of every instrument, written once: one, or one
  // per batch of instrument_batch_size.
  const std::vector<std::string>& instruments_messages() const { return instruments_messages_; }

  // Stream messages about one account (it must exist).
  std::string accounts_message(const std::string& current_id) const;
  std::string metrics_message(const SimAccount& account) const;
  std::string positions_message(const SimAccount& account) const;
  // The working orders, followed by `also` (orders that just became final).
  std::string orders_message(const SimAccount& account, const Json& also = Json::array());
  // Past orders within [from_ms, to_ms]. An order with the simulator's own
  // member "_age_ms" gets its times set that long before `now_ms` first.
  std::string history_message(const SimAccount& account, std::int64_t from_ms, std::int64_t to_ms,
                              std::int64_t now_ms) const;

  // A new WORKING order with the next id; it is not in any book yet.
  Json make_order(const OrderTicket& ticket, std::int64_t now_ms);
  void add_working(SimAccount& account, const Json& order);
  // Takes the working order of that chain out of the account's working orders.
  std::optional<Json> take_working(SimAccount& account, const std::string& order_chain_id);

  // Fills an order (no longer working) at `price`: the position changes and
  // the COMPLETED order, kept as a past order, is returned. A CLOSING order
  // reduces the position `position_code` names, else the opposite position
  // in its instrument; when there is none, the order is rejected instead.
  Json complete(SimAccount& account, Json order, double price, std::int64_t now_ms,
                const std::string* position_code = nullptr);
  // The order REJECTED with the reason, kept as a past order.
  Json reject(SimAccount& account, Json order, const std::string& reason, std::int64_t code,
              std::int64_t now_ms);

  // Cancels the working order of that chain; returns it, or nothing when
  // the account has no such working order.
  std::optional<Json> cancel(SimAccount& account, const std::string& order_chain_id,
                             std::int64_t now_ms);

  // The market order that closes the whole position with that code, or
  // nothing when there is none.
  std::optional<Json> closing_order(const SimAccount& account, const std::string& position_code,
                                    const std::string& request_id, std::int64_t now_ms);
  const Json* position(const SimAccount& account, const std::string& position_code) const;

  // The symbol of a position: its own, else that of its instrument id.
  std::optional<std::string> position_symbol(const Json& position) const;
  // The symbol an order trades, in either shape: its leg's instrument or
  // symbol, else the symbol of the leg's instrument id.
  std::string order_symbol(const Json& order) const;

  // A trade-log MESSAGE about an order that became final (real shapes):
  // its status, and the reason of a rejection.
  std::string trade_log_message(const SimAccount& account, const Json& order) const;
  bool real_shapes() const { return shapes_.real; }

 private:
  // Nets a fill into the account's positions; false when a closing fill
  // finds nothing to close.
  bool apply_fill(SimAccount& account, const Json& order, double signed_quantity, double price,
                  const std::string* position_code, std::int64_t now_ms);
  Json* target_position(SimAccount& account, const Json& order, bool closing,
                        double signed_quantity, const std::string* position_code);

  // The working orders of an account as JSON text, kept beside them so that
  // every ORDERS push of a long list does not write it all again.
  std::vector<std::string>& order_texts(const SimAccount& account);

  std::vector<SimAccount> accounts_;
  Json instruments_;
  WireShapes shapes_;
  std::vector<std::string> instruments_messages_;
  std::vector<std::optional<std::vector<std::string>>>
      order_texts_;                                         // per account, built on first use
  std::unordered_map<std::string, std::size_t> by_symbol_;  // first instrument of a symbol
  std::unordered_map<std::string, std::size_t> by_instrument_id_;  // id text -> first instrument
  std::int64_t next_order_id_;
};

// Whole numbers go out as JSON integers, as the platform writes quantities.
Json quantity_value(double q);

}  // namespace dxsim
