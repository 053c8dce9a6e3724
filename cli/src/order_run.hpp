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
  // The session's stream once started: before sending, for a quote to check
  // against, or afterwards to follow the outcome; it goes on for what is
  // followed after (an entry's protection) and ends with the command.
  std::optional<OwnedStream> stream{};
};

// The command's stream, started now unless it runs already.
Result<OwnedStream*> running_stream(OrderContext& context);

// A refusal before anything was sent: the stream (if started) ended first,
// so that its threads' last words come before it, then its one line (and
// with --json its document); exit status 1.
int refuse(OrderContext& context, const Error& error);

// Asks to send what the preview showed (or takes --yes): absent when the
// user confirmed; else the exit status 2, nothing sent and the stream ended.
std::optional<int> ask(OrderContext& context);

// What an order command does after the outcome is known and before it is
// printed (an entry's protection is followed there), given the broker's
// answer; `interrupted` says whether Ctrl-C came meanwhile. Returns false
// when it was interrupted.
using FollowUp = std::function<bool(OrderContext&, OrderReport&, const Result<OrderAck>& answer,
                                    const std::function<bool()>& interrupted)>;

struct OrderSend {
  SentKind kind = SentKind::Order;
  JournalSent journal;  // time, kind, preview, ref, ... as sent
  OrderTracker tracker;
  std::function<Result<OrderAck>()> send;
  std::optional<ClosePlan> plan;
  // A new order: what to look up by its reference when its outcome is not
  // known.
  std::optional<SentOrder> lookup;
  FollowUp follow_up{};
  // The risk rules' last word, just before the journal line: a refusal
  // sends nothing (exit status 1).
  std::function<Result<void>()> admit{};
};

// Exit statuses: 0 the broker accepted, 1 it refused or failed, or nothing
// confirmed in time, 3 the outcome is unknown (reconcile finds it), 130
// interrupted while following. Nothing is sent when the risk rules refuse
// or the journal cannot be written (status 1).
inline constexpr int kExitUnknown = 3;
inline constexpr int kExitInterrupted = 130;

int run_order(OrderContext& context, OrderSend send);

// A failure as the user reads it: the IBKR adapter reports its failures as
// configuration errors, but a refused order or a lost connection is none.
std::string failure_text(const Error& error);

// "working", "filled", ... for the journal.
std::string_view journal_outcome_name(OrderState state);

}  // namespace vexmoor::cli
