// The accounts of the simulated platform and what trading does to them:
// working orders, positions, past orders. Shared by every session, as a real
// platform's books are. Not thread-safe: the server runs it on one thread.
#pragma once

#include "scenario.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dxsim {

// An order request the platform has already checked.
struct OrderTicket {
  std::string account_id;
  std::string symbol;
  std::optional<std::int64_t> instrument_id;
  std::string position_effect;
  std::string side;          // "BUY" or "SELL"
  std::string order_type;    // "MARKET", "LIMIT", "STOP", "STOP_LIMIT"
  double quantity = 0;       // signed: negative sells
  std::optional<double> limit_price;
  std::string time_in_force;
  std::string request_id;
};

class Book {
 public:
  Book(std::vector<SimAccount> accounts, Json instruments, std::int64_t next_order_id);

  SimAccount* find(const std::string& account_id);
  const std::vector<SimAccount>& accounts() const { return accounts_; }
  const Json& instruments() const { return instruments_; }
  const Json* instrument(const std::string& symbol) const;

  // Stream messages about one account (it must exist).
  std::string accounts_message(const std::string& current_id) const;
  std::string metrics_message(const SimAccount& account) const;
  std::string positions_message(const SimAccount& account) const;
  // The working orders, followed by `also` (orders that just became final).
  std::string orders_message(const SimAccount& account, const Json& also = Json::array()) const;
  // Past orders within [from_ms, to_ms]. An order with the simulator's own
  // member "_age_ms" gets its times set that long before `now_ms` first.
  std::string history_message(const SimAccount& account, std::int64_t from_ms, std::int64_t to_ms,
                              std::int64_t now_ms) const;

  // Adds a WORKING order; returns it.
  Json place(SimAccount& account, const OrderTicket& ticket, std::int64_t now_ms);
  // Cancels the working order of that chain; returns it, or nothing when
  // the account has no such working order.
  std::optional<Json> cancel(SimAccount& account, const std::string& order_chain_id, std::int64_t now_ms);
  // Closes the position with that code by a filled market order; returns the
  // closed position, or nothing when there is none.
  std::optional<Json> close(SimAccount& account, const std::string& position_code, std::int64_t now_ms);

  // The symbol of a position: its own, else that of its instrument id.
  std::optional<std::string> position_symbol(const Json& position) const;

 private:
  std::vector<SimAccount> accounts_;
  Json instruments_;
  std::int64_t next_order_id_;
};

}  // namespace dxsim
