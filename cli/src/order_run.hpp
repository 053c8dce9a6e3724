// One order request from the moment the user confirmed it: written down in
// the journal, sent once, followed on the stream, looked up by its client
// reference when its outcome is not known, written down again, reported.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "args.hpp"
#include "trading_format.hpp"
#include "vexmoor/broker.hpp"
#include "vexmoor/config.hpp"
#include "vexmoor/journal.hpp"
#include "vexmoor/order_lookup.hpp"
#include "vexmoor/order_tracker.hpp"
#include "vexmoor/supervisor.hpp"

namespace vexmoor::cli {

// What the order commands need besides the session: the configuration and
// the connect, for a fresh view of the account when the connection was lost.
struct OrderContext {
  const Cli& cli;
  const Config& config;
  const SessionSupervisor::Connect& connect;
  BrokerSession& session;
};

struct OrderSend {
  SentKind kind = SentKind::Order;
  JournalSent journal;  // time, kind, preview, ref, ... as sent
  OrderTracker tracker;
  std::function<Result<OrderAck>()> send;
  std::optional<ClosePlan> plan;
  // A new order: what to look up by its reference when its outcome is not
  // known.
  std::optional<SentOrder> lookup;
};

// Exit statuses: 0 the broker accepted, 1 it refused or failed, or nothing
// confirmed in time, 3 the outcome is unknown (reconcile finds it), 130
// interrupted while following. Nothing is sent when the journal cannot be
// written (status 1).
inline constexpr int kExitUnknown = 3;
inline constexpr int kExitInterrupted = 130;

int run_order(OrderContext& context, OrderSend send);

// "working", "filled", ... for the journal.
std::string_view journal_outcome_name(OrderState state);

}  // namespace vexmoor::cli
