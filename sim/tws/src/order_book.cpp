#include <algorithm>

#include "gateway.hpp"

namespace vexmoor::tws_sim {

bool is_final_status(const std::string& status) {
  return status == "Cancelled" || status == "ApiCancelled" || status == "Filled" ||
         status == "Inactive";
}

OrderBook::OrderBook(const std::vector<OrderRecord>& initial, std::int64_t next_order_id)
    : next_order_id_(next_order_id) {
  // Scenario orders are listed as given, whatever their status.
  for (const auto& order : initial) {
    open_.push_back(order);
    next_order_id_ = std::max(next_order_id_, order.order_id + 1);
  }
}

OrderRecord* OrderBook::find(std::int64_t order_id) {
  for (auto& order : open_) {
    if (order.order_id == order_id) return &order;
  }
  return nullptr;
}

void OrderBook::note_id(std::int64_t order_id) {
  next_order_id_ = std::max(next_order_id_, order_id + 1);
}

const std::string* OrderBook::closed_status(std::int64_t order_id) const {
  const auto it = closed_.find(order_id);
  return it == closed_.end() ? nullptr : &it->second;
}

void OrderBook::update(const OrderRecord& order) {
  next_order_id_ = std::max(next_order_id_, order.order_id + 1);
  const auto it = std::find_if(open_.begin(), open_.end(),
                               [&](const OrderRecord& o) { return o.order_id == order.order_id; });
  if (is_final_status(order.status)) {
    if (it != open_.end()) open_.erase(it);
    closed_[order.order_id] = order.status;
    return;
  }
  closed_.erase(order.order_id);
  if (it != open_.end()) {
    *it = order;
  } else {
    open_.push_back(order);
  }
}

}  // namespace vexmoor::tws_sim
