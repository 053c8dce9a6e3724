// The order stream thread: order reports of the connection as Orders events
// of the whole list the stream knows, its notices as Notice events.
#include <variant>

#include "ibkr/notices.hpp"
#include "ibkr/streamer.hpp"
#include "ibkr/types.hpp"

namespace vexmoor::ibkr {

void stream_order_updates(tws::OrderUpdatesSubscription& order_updates, StreamContext& context,
                          const BrokerEventSender& sender) {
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
      event =
          event::Orders{context.handle->account_id(), context.orders.on_status(std::move(*status))};
    } else if (const auto* execution = std::get_if<tws::Execution>(&**taken)) {
      context.orders.on_execution(*execution);
    } else if (auto* open_order = std::get_if<tws::OpenOrder>(&**taken)) {
      event = event::Orders{context.handle->account_id(),
                            context.orders.on_open_order(std::move(*open_order))};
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
