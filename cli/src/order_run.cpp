#include "order_run.hpp"
#include "std_output.hpp"
#include "vexmoor/clock.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <utility>

#include <fmt/format.h>

#include "confirm.hpp"
#include "failure_output.hpp"
#include "stop_signals.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli {
namespace {

using Clock = std::chrono::steady_clock;

// How long a lookup by reference may take: the open orders, and the order
// history the platform answers on its stream.
constexpr auto kLookupWait = std::chrono::seconds(5);

std::string_view what_of(SentKind kind) {
  switch (kind) {
    case SentKind::Order:
      return "order";
    case SentKind::Cancel:
      return "cancel";
    case SentKind::Close:
      return "close";
    case SentKind::Modify:
      return "modify";
  }
  return "order";
}

std::string_view truth_hint(SentKind kind) {
  switch (kind) {
    case SentKind::Order:
      return "vexmoor-cli orders shows whether it was placed";
    case SentKind::Cancel:
    case SentKind::Modify:
      return "vexmoor-cli orders shows the order's state";
    case SentKind::Close:
      return "vexmoor-cli positions shows the truth";
  }
  return "";
}

// The command's stream to follow on; false when there is none or it would
// not start (said on stderr).
bool start_stream(OrderContext& context) {
  if (context.stream) return true;
  if (!context.session.streamer) return false;
  auto started = running_stream(context);
  if (!started) {
    write_err(
        terminal_safe(fmt::format("Cannot follow the outcome: {}", started.error().display())) +
        "\n");
    return false;
  }
  return true;
}

struct Followed {
  FollowEnd end = FollowEnd::Settled;
  std::chrono::milliseconds waited{0};
};

Followed follow(OrderContext& context, OrderTracker& tracker, SentKind kind, StopSignals& signals) {
  Followed followed;
  if (tracker.settled() || (!context.session.streamer && !context.stream)) return followed;
  const double wait_seconds = static_cast<double>(context.cli.wait.count()) / 1000.0;
  if (tracker.answer_lost()) {
    write_err(fmt::format(
        "No answer from the platform: looking for the {} on the stream for up to {} s...\n",
        what_of(kind), wait_seconds));
  } else {
    write_err(fmt::format("Waiting up to {} s for the broker to confirm the {}...\n", wait_seconds,
                          what_of(kind)));
  }
  const auto started_at = Clock::now();
  if (!start_stream(context)) {
    followed.end = FollowEnd::StreamEnded;
    return followed;
  }
  followed.end = follow_outcome(context.stream->events(), context.session.state, tracker,
                                started_at + context.cli.wait, std::chrono::milliseconds(1000),
                                [&] { return signals.poll().has_value(); });
  followed.waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_at);
  return followed;
}

// Whether the outcome must be looked up by reference: nothing settled it,
// and nothing named the order, or the connection went before anything did.
bool needs_lookup(const OrderSend& send, const OrderTracker& tracker, const Followed& followed) {
  if (!send.lookup || tracker.outcome().state != OrderState::NotConfirmed) return false;
  return tracker.answer_lost() || followed.end == FollowEnd::StreamEnded ||
         !tracker.outcome().order_id;
}

// The lookup on the stream still open, or on a fresh connection when the
// old one is gone.
OrderLookup look_up(OrderContext& context, const SentOrder& sent, bool connection_lost) {
  write_err(fmt::format("Looking for order {} on the account...\n", terminal_safe(sent.ref)));
  const auto deadline = Clock::now() + kLookupWait;
  if (!connection_lost && context.stream) {
    return look_up_order(*context.session.handle, context.session.state, &context.stream->events(),
                         sent, deadline);
  }
  context.stream.reset();
  auto fresh = context.connect(context.config);
  if (!fresh) {
    return {OrderLookup::Verdict::Unknown, std::nullopt,
            "cannot connect again to look: " + fresh.error().display()};
  }
  context.session.handle->disconnect();
  context.session = std::move(*fresh);
  start_stream(context);
  return look_up_order(*context.session.handle, context.session.state,
                       context.stream ? &context.stream->events() : nullptr, sent, deadline);
}

JournalOutcome outcome_line(const std::string& ref, const OrderReport& report, std::string how) {
  JournalOutcome line;
  line.time_ms = epoch_ms_now();
  line.ref = ref;
  line.order_id = report.outcome.order_id;
  line.reason = report.outcome.reason;
  line.how = std::move(how);
  if (report.lookup) {
    switch (report.lookup->verdict) {
      case OrderLookup::Verdict::Found:
        line.outcome = journal_outcome_name(report.outcome.state);
        break;
      case OrderLookup::Verdict::NotPlaced:
        line.outcome = "not_placed";
        break;
      case OrderLookup::Verdict::Unknown:
        line.outcome = "unknown";
        break;
    }
  } else if (report.answer_lost && report.outcome.state == OrderState::NotConfirmed) {
    line.outcome = "unknown";
  } else {
    line.outcome = journal_outcome_name(report.outcome.state);
  }
  return line;
}

void record_outcome(const Journal& journal, const JournalOutcome& line) {
  if (auto written = journal.record_outcome(line); !written) {
    write_err(terminal_safe(fmt::format("Cannot write the outcome to the order journal: {}",
                                        written.error().text())) +
              "\n");
  }
}

int exit_status_of(const OrderReport& report) {
  const bool done = report.accepted && protection_ok(report);
  if (report.lookup) {
    switch (report.lookup->verdict) {
      case OrderLookup::Verdict::Found:
        return done ? 0 : 1;
      case OrderLookup::Verdict::NotPlaced:
        return 1;
      case OrderLookup::Verdict::Unknown:
        return kExitUnknown;
    }
  }
  if (report.answer_lost && report.outcome.state == OrderState::NotConfirmed) return kExitUnknown;
  return done ? 0 : 1;
}

}  // namespace

Result<OwnedStream*> running_stream(OrderContext& context) {
  if (context.stream) return &*context.stream;
  if (!context.session.streamer) return Error::config("No stream to follow");
  auto started = std::move(*context.session.streamer).start();
  context.session.streamer.reset();
  if (!started) return std::move(started).error();
  context.stream.emplace(std::move(started).value());
  return &*context.stream;
}

int refuse(OrderContext& context, const Error& error) {
  context.stream.reset();
  write_failure(context.cli.json, terminal_safe(error.text()) + "\n", error);
  return 1;
}

std::optional<int> ask(OrderContext& context) {
  const Cli& cli = context.cli;
  const Confirmation answer = confirm_sending(cli.yes, stdin_is_terminal(), std::cin, stderr);
  if (answer == Confirmation::Send) return std::nullopt;
  context.stream.reset();
  const auto not_sent = [&](const char* text, ErrorCode code) {
    write_failure(cli.json, std::string(text) + "\n", Error::config(text).with_code(code));
    return 2;
  };
  if (answer == Confirmation::Declined) return not_sent("Not sent.", ErrorCode::Refused);
  return not_sent(
      "Not sent: standard input is not a terminal to ask on; add --yes to send without asking",
      ErrorCode::InvalidRequest);
}

std::string failure_text(const Error& error) {
  if (error.kind() != Error::Kind::Config) return error.display();
  switch (error.code()) {
    case ErrorCode::Unspecified:
    case ErrorCode::InvalidRequest:
      return error.display();
    default:
      return error.text();
  }
}

std::string_view journal_outcome_name(OrderState state) {
  switch (state) {
    case OrderState::NotConfirmed:
      return "not_confirmed";
    case OrderState::Pending:
      return "pending";
    case OrderState::Working:
      return "working";
    case OrderState::Filled:
      return "filled";
    case OrderState::Rejected:
      return "rejected";
    case OrderState::Cancelled:
      return "cancelled";
    case OrderState::PositionClosed:
      return "closed";
    case OrderState::PositionReduced:
      return "reduced";
  }
  return "unknown";
}

int run_order(OrderContext& context, OrderSend send) {
  const Cli& cli = context.cli;
  if (send.admit) {
    if (auto admitted = send.admit(); !admitted) return refuse(context, admitted.error());
  }
  // Written down before anything goes out; without the journal nothing does.
  auto journal = Journal::open_default();
  if (journal) {
    if (auto written = journal->record_sent(send.journal); !written)
      journal = std::move(written).error();
  }
  if (!journal) {
    write_failure(cli.json,
                  terminal_safe(fmt::format(
                      "Cannot write the order journal: {}; nothing sent (set XDG_STATE_HOME to "
                      "a folder you can write)",
                      journal.error().text())) +
                      "\n",
                  journal.error());
    return 1;
  }
  const std::string& ref = send.journal.ref;
  // From here Ctrl-C ends the wait, not the program: what was sent is said.
  StopSignals signals;

  const Result<OrderAck> answer = send.send();
  OrderTracker& tracker = send.tracker;
  tracker.on_answer(answer);
  // No refusal, and nothing that may have been carried out: the request did
  // not reach the broker, or was answered with an error.
  if (!answer && tracker.outcome().state != OrderState::Rejected && !tracker.answer_lost()) {
    write_failure(cli.json,
                  terminal_safe(fmt::format("Sending the {} failed: {}", what_of(send.kind),
                                            failure_text(answer.error()))) +
                      "; " + std::string(truth_hint(send.kind)) + "\n",
                  answer.error());
    record_outcome(*journal,
                   {epoch_ms_now(), ref, "failed", std::nullopt, answer.error().text(), "answer"});
    return 1;
  }

  const Followed followed = follow(context, tracker, send.kind, signals);
  OrderReport report{send.kind,
                     tracker.outcome(),
                     tracker.accepted(),
                     answer ? answer->answer : answer.error().text(),
                     std::move(send.plan),
                     cli.wait,
                     tracker.answer_lost(),
                     followed.end == FollowEnd::StreamEnded,
                     followed.waited,
                     std::nullopt};
  report.answer_from_broker = answer && answer->answer_from_broker;
  std::string how = tracker.answer_lost() || !answer ? "stream" : "answer";

  if (followed.end == FollowEnd::Interrupted) {
    const std::string name = report.outcome.order_id ? *report.outcome.order_id : ref;
    write_err(fmt::format(
        "{} {} was sent; its outcome was not followed (interrupted). Run `vexmoor-cli {}` to see "
        "it.\n",
        send.kind == SentKind::Close ? "The close of" : "Order", terminal_safe(name),
        send.kind == SentKind::Close ? "positions" : "orders"));
    record_outcome(*journal,
                   {epoch_ms_now(), ref, "interrupted", report.outcome.order_id, "", "stream"});
    return kExitInterrupted;
  }

  if (needs_lookup(send, tracker, followed)) {
    if (report.connection_lost) {
      write_err(fmt::format("The connection was lost before confirmation (after {} s).\n",
                            static_cast<double>(followed.waited.count()) / 1000.0));
    }
    OrderLookup found = look_up(context, *send.lookup, report.connection_lost);
    if (found.verdict == OrderLookup::Verdict::Found && found.order) {
      report.outcome.order = found.order;
      report.outcome.order_id = found.order->order_id;
      report.outcome.state = order_state_of(*found.order);
      report.accepted = report.outcome.state == OrderState::Pending ||
                        report.outcome.state == OrderState::Working ||
                        report.outcome.state == OrderState::Filled;
    }
    if (found.verdict == OrderLookup::Verdict::Unknown)
      write_err(terminal_safe("Could not tell: " + found.why) + "\n");
    report.lookup = OrderReport::Lookup{found.verdict, ref};
    how = "lookup";
  }

  const bool followed_up = !send.follow_up || send.follow_up(context, report, answer, [&] {
    return signals.poll().has_value();
  });
  if (!cli.json && report.outcome.state == OrderState::NotConfirmed && !report.lookup && answer &&
      !answer->answer.empty() && answer->answer_from_broker) {
    // An answer that confirmed nothing is shown rather than hidden (the JSON
    // document carries it whole).
    write_err(terminal_safe(fmt::format("The broker answered: {}", body_excerpt(report.answer))) +
              "\n");
  }
  if (!cli.json && report.answer_lost && !report.lookup &&
      report.outcome.state != OrderState::NotConfirmed) {
    write_err("The platform's answer was lost; the outcome below is what the stream showed.\n");
  }
  record_outcome(*journal, outcome_line(ref, report, how));
  write_to(stdout, cli.json ? outcome_json(report) : outcome_text(report));
  if (!followed_up) {
    write_err(
        "Its protection was not followed (interrupted). Run `vexmoor-cli orders` to see it.\n");
    return kExitInterrupted;
  }
  return exit_status_of(report);
}

}  // namespace vexmoor::cli
