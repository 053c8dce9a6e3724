// State shared by all connections of one simulated gateway. Everything runs
// on the gateway's single I/O thread, so nothing here is locked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "market_board.hpp"
#include "request_log.hpp"
#include "tws_sim/scenario.hpp"

namespace vexmoor::tws_sim {

class Connection;

// Orders TWS considers open, in the order they became known, and the final
// status of those that left.
class OrderBook {
 public:
  OrderBook(const std::vector<OrderRecord>& initial, std::int64_t next_order_id);

  OrderRecord* find(std::int64_t order_id);
  const std::vector<OrderRecord>& open_orders() const { return open_; }
  // The final status of an order that left the book, or nothing.
  const std::string* closed_status(std::int64_t order_id) const;

  // Adds or replaces an order; an order with a final status leaves the book.
  void update(const OrderRecord& order);

  std::int64_t next_order_id() const { return next_order_id_; }
  // An id taken by an order that never entered the book (one answered with
  // silence): later ids start above it.
  void note_id(std::int64_t order_id);
  std::int64_t take_perm_id() { return next_perm_id_++; }

 private:
  std::vector<OrderRecord> open_;
  std::map<std::int64_t, std::string> closed_;
  std::int64_t next_order_id_;
  std::int64_t next_perm_id_ = 1300000000;
};

bool is_final_status(const std::string& status);

struct Gateway;
// The equity of a live-equity account now: its base, what fills realised,
// and its positions' P&L at the current quotes (a long at the bid, a short
// at the ask); absent for other accounts.
std::optional<double> live_equity(const Gateway& g, const std::string& account);
// Sets each live-equity account's base from the scenario's equity and the
// starting quotes.
void start_live_equity(Gateway& g);

struct Gateway {
  Gateway(Scenario s, std::unique_ptr<RequestLog> l)
      : scenario(std::move(s)),
        log(std::move(l)),
        book(scenario.open_orders, scenario.next_valid_id),
        positions(scenario.positions),
        executions(scenario.executions),
        market(scenario.market_data, scenario.steady_quotes) {
    start_live_equity(*this);
  }

  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  // The started connection of a client id, if any.
  std::shared_ptr<Connection> connection_of_client(std::int64_t client_id) const;

  Scenario scenario;
  std::unique_ptr<RequestLog> log;
  OrderBook book;
  // Orders placed with transmit off, which TWS holds until their bracket's
  // last order transmits; by order id.
  std::map<std::int64_t, OrderRecord> held;
  std::vector<PositionRow> positions;       // the scenario's, changed by fills
  std::vector<ExecutionRecord> executions;  // the scenario's earlier ones, then each fill
  MarketBoard market;
  // Accounts whose equity follows the market (Scenario::live_equity): the
  // equity without any position's P&L, and what fills realised since.
  std::map<std::string, double> equity_base;
  std::map<std::string, double> realized;
  std::uint64_t accepted_connections = 0;
  std::map<std::uint64_t, std::weak_ptr<Connection>> connections;
  // Client ids of started connections, to refuse a second user of one id.
  std::map<std::int64_t, std::uint64_t> client_ids;
};

}  // namespace vexmoor::tws_sim
