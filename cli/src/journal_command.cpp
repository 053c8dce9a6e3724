#include "journal_command.hpp"
#include "std_output.hpp"
#include "vexmoor/clock.hpp"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "failure_output.hpp"
#include "journal_format.hpp"
#include "order_run.hpp"
#include "vexmoor/journal.hpp"
#include "vexmoor/order_lookup.hpp"
#include "vexmoor/order_tracker.hpp"
#include "vexmoor/sent_request.hpp"
#include "vexmoor/terminal_text.hpp"
#include "vexmoor/trading.hpp"

namespace vexmoor::cli {
namespace {

using Clock = std::chrono::steady_clock;

// How long each request may take to look up.
constexpr auto kLookupWait = std::chrono::seconds(5);

std::optional<Journal::ReadBack> read_journal(bool json) {
  auto journal = Journal::open_default();
  if (!journal) {
    write_failure(json,
                  terminal_safe("Cannot open the order journal: " + journal.error().text()) + "\n",
                  journal.error());
    return std::nullopt;
  }
  auto back = journal->read();
  if (!back) {
    write_failure(json,
                  terminal_safe("Cannot read the order journal: " + back.error().text()) + "\n",
                  back.error());
    return std::nullopt;
  }
  for (const std::string& warning : back->warnings)
    write_to(stderr, terminal_safe("[journal] " + warning) + "\n");
  return std::move(*back);
}

// A stream to look things up on, ended in order when it goes.
class LookupStream {
 public:
  explicit LookupStream(BrokerSession& session) {
    if (!session.streamer) return;
    auto started = std::move(*session.streamer).start();
    session.streamer.reset();
    if (started) stream_.emplace(std::move(started).value());
  }
  BrokerEvents* events() { return stream_ ? &stream_->events() : nullptr; }

 private:
  std::optional<OwnedStream> stream_;
};

Reconciled reconcile_order(BrokerSession& session, LookupStream& stream,
                           const JournalEntry& entry) {
  const SentOrder sent = sent_order(entry.sent);
  const OrderLookup found = look_up_order(*session.handle, session.state, stream.events(), sent,
                                          Clock::now() + kLookupWait);
  switch (found.verdict) {
    case OrderLookup::Verdict::Found: {
      const OrderState state = order_state_of(*found.order);
      const std::string id = found.order->order_id.value_or("?");
      return {entry, std::string(journal_outcome_name(state)), id, "as order " + id};
    }
    case OrderLookup::Verdict::NotPlaced:
      return {entry, "not_placed", std::nullopt, "not on the account: it was not placed"};
    case OrderLookup::Verdict::Unknown:
      break;
  }
  return {entry, "unknown", std::nullopt, found.why};
}

// A cancel: is its order still waiting on the book?
Reconciled reconcile_cancel(const BrokerSession& session, const JournalEntry& entry) {
  const std::string id = entry.sent.order_id.value_or("");
  auto pending = find_pending_order(session.state.orders, entry.sent.account, id);
  if (pending) return {entry, "not_cancelled", id, "order " + id + " is still working"};
  if (session.handle->capabilities().stream_lists_complete) {
    return {entry, "cancelled", id, "order " + id + " is no longer on the book"};
  }
  return {entry, "unknown", id,
          "order " + id + " is not among the open orders: cancelled or filled"};
}

// A modify: is its order still on the book? Whether the change took shows
// in its figures, which the journal does not keep.
Reconciled reconcile_modify(const BrokerSession& session, const JournalEntry& entry) {
  const std::string id = entry.sent.order_id.value_or("");
  if (find_pending_order(session.state.orders, entry.sent.account, id)) {
    return {entry, "working", id,
            "order " + id + " is on the book; vexmoor-cli orders shows whether the change took"};
  }
  if (session.handle->capabilities().stream_lists_complete) {
    return {entry, "not_on_book", id,
            "order " + id + " is no longer on the book (filled or cancelled)"};
  }
  return {entry, "unknown", id,
          "order " + id + " is not among the open orders: cancelled or filled"};
}

// A close: is the position still there?
Reconciled reconcile_close(const BrokerSession& session, const JournalEntry& entry) {
  const double now = position_in(session.state, entry.sent.symbol);
  if (now == 0.0) return {entry, "closed", std::nullopt, "no position in " + entry.sent.symbol};
  return {entry, "open", std::nullopt,
          fmt::format("the position in {} is {}", entry.sent.symbol, now)};
}

}  // namespace

int run_journal(const Cli& cli) {
  auto back = read_journal(cli.json);
  if (!back) return 1;
  std::vector<JournalEntry> shown;
  for (JournalEntry& entry : back->entries) {
    if (cli.since_ms && entry.sent.time_ms < *cli.since_ms) continue;
    shown.push_back(std::move(entry));
  }
  write_to(stdout, cli.json  ? journal_json(shown)
                   : cli.csv ? journal_csv(shown)
                             : journal_table(shown));
  return 0;
}

int run_reconcile(const Cli& cli, BrokerSession session) {
  auto journal = Journal::open_default();
  auto back = read_journal(cli.json);
  if (!back || !journal) return 1;
  auto account = trading_account(*session.handle, session.state);
  const std::string broker = session.handle->broker_name();
  std::vector<JournalEntry> open;
  for (const JournalEntry& entry : back->entries) {
    if (!outcome_is_open(entry.outcome) || entry.sent.broker != broker) continue;
    if (account && entry.sent.account != *account) continue;
    open.push_back(entry);
  }
  std::vector<Reconciled> results;
  LookupStream stream(session);
  for (const JournalEntry& entry : open) {
    Reconciled result = entry.sent.kind == "cancel"   ? reconcile_cancel(session, entry)
                        : entry.sent.kind == "close"  ? reconcile_close(session, entry)
                        : entry.sent.kind == "modify" ? reconcile_modify(session, entry)
                                                      : reconcile_order(session, stream, entry);
    if (result.outcome != "unknown") {
      const JournalOutcome line{epoch_ms_now(),  entry.sent.ref, result.outcome,
                                result.order_id, result.detail,  "reconcile"};
      if (auto written = journal->record_outcome(line); !written) {
        write_to(stderr,
                 terminal_safe("Cannot write the order journal: " + written.error().text()) + "\n");
      }
    }
    results.push_back(std::move(result));
  }
  write_to(stdout, cli.json ? reconcile_json(results) : reconcile_lines(results));
  for (const Reconciled& result : results) {
    if (result.outcome == "unknown") return 3;
  }
  return 0;
}

}  // namespace vexmoor::cli
