// Finding an order by the client reference it went out with, when its
// outcome is not known (the answer was lost, or named no order): on the
// broker, never by sending anything again.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "vexmoor/broker.hpp"
#include "vexmoor/channel.hpp"
#include "vexmoor/events.hpp"
#include "vexmoor/state.hpp"

namespace vexmoor {

struct OrderLookup {
  enum class Verdict {
    Found,      // the broker has it: `order`
    NotPlaced,  // every place it could be was looked at, and it is not there
    Unknown,    // it could not be told: `why`
  };
  Verdict verdict = Verdict::Unknown;
  std::optional<Order> order;
  std::string why;
};

// What is known of the order that was sent.
struct SentOrder {
  std::string ref;
  std::string symbol;
  std::int64_t sent_ms = 0;
  // The account's position in the symbol before it was sent; unknown (an
  // older journal line) rules out NotPlaced.
  std::optional<double> position_before;
  // The quantity it asked for, when known: fills of all of it are a filled
  // order, fills of less an order that may have been cancelled after them.
  std::optional<double> quantity;
};

// Looks the order up in the orders of `state` (a fresh view of the account),
// in the open orders the handle lists, and then where the broker keeps
// orders that are no longer open: for a broker that answers order history
// on its stream, in the account's orders around the time it was sent as
// they arrive on `events` until `deadline` (nothing is applied to any
// state); for one that lists fills (IBKR's executions carry the order's
// reference), in the account's fills since then. NotPlaced only when every
// list that could hold it answered without it and the position in its
// symbol has not moved: a filled order that no list shows must never be
// called not placed.
OrderLookup look_up_order(const BrokerHandle& handle, const AppState& state, BrokerEvents* events,
                          const SentOrder& sent, std::chrono::steady_clock::time_point deadline);

// The account's net position in `symbol` in `state` (0 when none).
double position_in(const AppState& state, const std::string& symbol);
// The current account's net position of every symbol in `state` (a
// position without a symbol takes that of its instrument; one with neither
// is left out).
std::map<std::string, double> net_positions(const AppState& state);

}  // namespace vexmoor
