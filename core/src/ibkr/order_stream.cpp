// The order stream thread: order reports of the connection as Orders events,
// its notices as Notice events.
#include <unordered_map>
#include <variant>

#include "ibkr/notices.hpp"
#include "ibkr/streamer.hpp"
#include "ibkr/types.hpp"

namespace vexmoor::ibkr {

namespace {

// Keeps the latest open order report and status report of each order id,
// and turns each new one into the order's event.
class OrderBook {
 public:
  std::optional<Order> on_status(tws::OrderStatus&& status) {
    const std::int32_t order_id = status.order_id;
    const auto& stored = statuses_.insert_or_assign(order_id, std::move(status)).first->second;
    const auto open = open_orders_.find(order_id);
    if (open == open_orders_.end()) return std::nullopt;
    return order_from_ibkr(open->second, &stored);
  }

  Order on_open_order(tws::OpenOrder&& open_order) {
    const std::int32_t order_id = open_order.order_id;
    const auto& stored = open_orders_.insert_or_assign(order_id, std::move(open_order)).first->second;
    const auto status = statuses_.find(order_id);
    return order_from_ibkr(stored, status != statuses_.end() ? &status->second : nullptr);
  }

 private:
  std::unordered_map<std::int32_t, tws::OpenOrder> open_orders_;
  std::unordered_map<std::int32_t, tws::OrderStatus> statuses_;
};

}  // namespace

void stream_order_updates(tws::OrderUpdatesSubscription& order_updates, StreamContext& context,
                          const Sender<BrokerEvent>& sender) {
  OrderBook book;
  for (;;) {
    if (context.ending()) return;
    auto taken = order_updates.try_next();
    if (!taken) {
      // Nothing ends this subscription but the connection's close.
      context.signal.stop();
      return;
    }
    if (!*taken) {
      if (context.signal.wait_for(context.timing.idle_step)) return;
      continue;
    }
    std::optional<BrokerEvent> event;
    bool data_lost = false;
    if (auto* status = std::get_if<tws::OrderStatus>(&**taken)) {
      if (auto order = book.on_status(std::move(*status))) {
        event = event::Orders{context.handle->account_id(), {std::move(*order)}};
      }
    } else if (auto* open_order = std::get_if<tws::OpenOrder>(&**taken)) {
      event = event::Orders{context.handle->account_id(), {book.on_open_order(std::move(*open_order))}};
    } else if (const auto* message = std::get_if<tws::ErrorMessage>(&**taken)) {
      // A late word about a cancelled quote request is about no order.
      if (context.handle->quote_desk().is_market_data_request(message->id)) continue;
      if (auto notice = notice_from_ibkr(*message)) {
        data_lost = notice->kind == event::Notice::Kind::ConnectionRestoredDataLost;
        event = std::move(*notice);
      }
    }
    if (event && !sender.send(std::move(*event))) {
      context.signal.stop();
      return;
    }
    if (data_lost) {
      context.snapshots_wanted = true;
      context.quotes_lost = true;
    }
  }
}

}  // namespace vexmoor::ibkr
