#include "ibkr/order_book.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "ibkr/types.hpp"

namespace vexmoor::ibkr {

void OrderBook::replace(const OrderReports& reports) {
  std::vector<Order> orders = orders_from_reports(reports);  // not under the lock
  std::lock_guard lock(mutex_);
  // The snapshot is the truth now; reports taken before it are stale.
  open_orders_.clear();
  statuses_.clear();
  executions_.clear();
  orders_ = std::move(orders);
}

void OrderBook::on_execution(const tws::Execution& execution) {
  std::lock_guard lock(mutex_);
  executions_.insert_or_assign(execution.order_id, execution);
}

std::vector<Order> OrderBook::on_status(tws::OrderStatus status) {
  std::lock_guard lock(mutex_);
  const std::int32_t order_id = status.order_id;
  const auto& stored = statuses_.insert_or_assign(order_id, std::move(status)).first->second;
  if (const auto open = open_orders_.find(order_id); open != open_orders_.end()) {
    upsert(order_from_ibkr(open->second, &stored));
    return orders_;
  }
  // An order of the snapshot: its open order report came before this
  // stream, so the status goes over the order as the snapshot gave it.
  const std::string id = std::to_string(order_id);
  const auto known = std::find_if(orders_.begin(), orders_.end(),
                                  [&](const Order& o) { return o.order_id == id; });
  if (known != orders_.end()) {
    apply_order_status(*known, stored);
    return orders_;
  }
  const auto execution = executions_.find(order_id);
  orders_.push_back(
      order_from_status(stored, execution != executions_.end() ? &execution->second : nullptr));
  return orders_;
}

std::vector<Order> OrderBook::on_open_order(tws::OpenOrder open_order) {
  std::lock_guard lock(mutex_);
  const std::int32_t order_id = open_order.order_id;
  const auto& stored = open_orders_.insert_or_assign(order_id, std::move(open_order)).first->second;
  const auto status = statuses_.find(order_id);
  upsert(order_from_ibkr(stored, status != statuses_.end() ? &status->second : nullptr));
  return orders_;
}

void OrderBook::upsert(Order order) {
  const auto same = std::find_if(orders_.begin(), orders_.end(),
                                 [&](const Order& o) { return o.order_id == order.order_id; });
  if (same != orders_.end()) {
    *same = std::move(order);
  } else {
    orders_.push_back(std::move(order));
  }
}

}  // namespace vexmoor::ibkr
