/*
 * Sorts a TWS message by its id first and its code second: a positive id ties it to an order, and
 * the connectivity codes count only for the other ids.
 */
#include "ibkr/notices.hpp"

#include <string>

namespace vexmoor::ibkr {

std::optional<event::Notice> notice_from_ibkr(const tws::ErrorMessage& message) {
  event::Notice notice;
  notice.code = message.code;
  notice.text = message.text;
  if (message.id > 0) {
    if (message.code == kOrderCancelled) return std::nullopt;
    // Both kinds carry the order id: warning 399 on order 12 gives Info with "12".
    notice.kind = message.is_warning() ? event::Notice::Kind::Info : event::Notice::Kind::Order;
    notice.order_id = std::to_string(message.id);
    return notice;
  }
  switch (message.code) {
    case kConnectivityLost:
      notice.kind = event::Notice::Kind::ConnectionLost;
      break;
    case kConnectivityRestoredDataLost:
      notice.kind = event::Notice::Kind::ConnectionRestoredDataLost;
      break;
    case kConnectivityRestored:
      notice.kind = event::Notice::Kind::ConnectionRestored;
      break;
    default:
      notice.kind = event::Notice::Kind::Info;
      break;
  }
  return notice;
}

}  // namespace vexmoor::ibkr
