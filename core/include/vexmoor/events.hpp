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
}  // namespace event

// The variant index is the event kind's position in declaration order.
using BrokerEvent =
    std::variant<event::Accounts, event::AccountSwitched, event::AccountMetrics, event::Orders,
                 event::Positions, event::Instruments, event::Quote,
                 event::ShortLocateDestinations, event::Heartbeat>;

// Position of an event kind in the declaration order ("Discriminant(n)").
inline std::size_t discriminant(const BrokerEvent& event) { return event.index(); }

}  // namespace vexmoor
