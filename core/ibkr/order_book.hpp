// The orders one IBKR stream knows: those of the connect's snapshot and
// every order the connection has reported since, each in its latest state.
// TWS reports one order at a time, while the consumer replaces its whole
// list with each Orders event; the stream therefore sends this whole list.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ibkr/types.hpp"
#include "tws/messages.hpp"
#include "vexmoor/types.hpp"

namespace vexmoor::ibkr {

class OrderBook {
 public:
  // The list to start from: the orders of a snapshot's reports
  // (orders_from_reports), replacing what is known.
  void replace(const OrderReports& reports);

  // A status report: stored for its order id, and the whole list. An order
  // known from no open order report (TWS may report a fill by execution and
  // status alone) enters the list with what the status and its execution
  // tell; its open order report, when it comes, completes it.
  std::vector<Order> on_status(tws::OrderStatus status);
  // An execution: what it tells of its order (account, symbol, side) is kept
  // for a status that comes without an open order report.
  void on_execution(const tws::Execution& execution);
  // An open order report, with the stored status of its id: the whole list.
  std::vector<Order> on_open_order(tws::OpenOrder open_order);

 private:
  // Puts the order in place of the one of the same id, or at the end.
  void upsert(Order order);

  // Taken by the order stream thread and, after data was lost, by the
  // polling thread; held only while the maps and the list change and are
  // copied.
  std::mutex mutex_;
  std::vector<Order> orders_;
  std::unordered_map<std::int32_t, tws::OpenOrder> open_orders_;
  std::unordered_map<std::int32_t, tws::OrderStatus> statuses_;
  std::unordered_map<std::int32_t, tws::Execution> executions_;
};

}  // namespace vexmoor::ibkr
