// The order stream thread: order reports of the connection as Orders events.
#include <thread>
#include <unordered_map>
#include <variant>

#include "ibkr/streamer.hpp"
#include "ibkr/types.hpp"

namespace vexmoor::ibkr {

void stream_order_updates(tws::OrderUpdatesSubscription& order_updates, const IbkrHandle& handle,
                          const Sender<BrokerEvent>& sender, const std::atomic<bool>& shutdown,
                          std::chrono::milliseconds idle_sleep) {
  std::unordered_map<std::int32_t, tws::OpenOrder> open_orders;
  std::unordered_map<std::int32_t, tws::OrderStatus> statuses;
  for (;;) {
    if (shutdown.load(std::memory_order_relaxed)) return;
    // Never blocks, so that the flag is seen within one idle sleep; a
    // subscription that ended reads as a failure here and is waited out.
    auto taken = order_updates.try_next();
    if (!taken || !*taken) {
      std::this_thread::sleep_for(idle_sleep);
      continue;
    }
    const std::string account_id = handle.account_id();
    std::optional<Order> order;
    if (auto* status = std::get_if<tws::OrderStatus>(&**taken)) {
      const std::int32_t order_id = status->order_id;
      const auto& stored = statuses.insert_or_assign(order_id, std::move(*status)).first->second;
      if (const auto open = open_orders.find(order_id); open != open_orders.end()) {
        order = order_from_ibkr(open->second, &stored);
      }
    } else if (auto* open_order = std::get_if<tws::OpenOrder>(&**taken)) {
      const std::int32_t order_id = open_order->order_id;
      const auto& stored = open_orders.insert_or_assign(order_id, std::move(*open_order)).first->second;
      const auto status = statuses.find(order_id);
      order = order_from_ibkr(stored, status != statuses.end() ? &status->second : nullptr);
    }
    if (order && !sender.send(event::Orders{account_id, {std::move(*order)}})) return;
  }
}

}  // namespace vexmoor::ibkr
