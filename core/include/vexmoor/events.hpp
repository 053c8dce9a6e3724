// The events that broker streams deliver.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vexmoor/types.hpp"

namespace vexmoor {

namespace event {
struct Accounts {
  std::vector<Account> accounts;
  std::optional<Account> current;
};
struct AccountSwitched {
  std::string account_id;
};
struct AccountMetrics {
  vexmoor::AccountMetrics metrics;
  std::string account_id;
};
struct Orders {
  std::string account_id;  // empty: the current account
  std::vector<Order> orders;
};
struct Positions {
  std::string account_id;  // empty: the current account
  std::vector<Position> positions;
};
struct Instruments {
  std::vector<Instrument> instruments;
};
struct Quote {
  PriceQuote quote;
};
struct ShortLocateDestinations {
  std::vector<std::string> codes;
};
struct Heartbeat {};
// A broker message that carries no data for the state: why an order was
// rejected, a warning about the broker's own connection. Front ends show
// it; AppState ignores it.
struct Notice {
  enum class Kind {
    Order,                       // about the order in `order_id`, e.g. its rejection
    ConnectionLost,              // the broker lost its own connectivity
    ConnectionRestored,          // connectivity back, data kept
    ConnectionRestoredDataLost,  // connectivity back, data lost: snapshots are taken again
    Info,                        // anything else worth showing
  };
  Kind kind = Kind::Info;
  std::string order_id;  // set for Kind::Order
  int code = 0;          // the broker's own code, 0 when it has none
  std::string text;

  friend bool operator==(const Notice&, const Notice&) = default;
};
// Per-position figures (DXtrade POSITION_METRICS); the state puts each on
// the position it names.
struct PositionMetrics {
  std::string account_id;  // empty: the current account
  std::vector<PositionMetric> metrics;
};
}  // namespace event

// The variant index is the event kind's position in declaration order.
using BrokerEvent =
    std::variant<event::Accounts, event::AccountSwitched, event::AccountMetrics, event::Orders,
                 event::Positions, event::Instruments, event::Quote, event::ShortLocateDestinations,
                 event::Heartbeat, event::Notice, event::PositionMetrics>;

// Position of an event kind in the declaration order ("Discriminant(n)").
inline std::size_t discriminant(const BrokerEvent& event) { return event.index(); }

}  // namespace vexmoor
