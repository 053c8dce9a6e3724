#include "trading.hpp"

#include <cstdio>
#include <iostream>
#include <utility>

#include <fmt/format.h>

#include "confirm.hpp"
#include "trading_format.hpp"
#include "vexmoor/order_tracker.hpp"
#include "vexmoor/terminal_text.hpp"
#include "vexmoor/trading.hpp"

namespace vexmoor::cli {
namespace {

void write_to(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

void write_err(const std::string& text) { write_to(stderr, text); }

// A refusal before anything was sent: its one line, exit status 1.
int refuse(const Error& error) {
  write_err(terminal_safe(error.text()) + "\n");
  return 1;
}

// Absent when the user confirmed; else the exit status (2: nothing sent for
// want of confirmation).
std::optional<int> ask(const Cli& cli) {
  switch (confirm_sending(cli.yes, stdin_is_terminal(), std::cin, stderr)) {
    case Confirmation::Send:
      return std::nullopt;
    case Confirmation::Declined:
      write_err("Not sent.\n");
      return 2;
    case Confirmation::NoTerminal:
      write_err("Not sent: standard input is not a terminal to ask on; add --yes to send without asking\n");
      return 2;
  }
  return 2;
}

struct Followed {
  bool connection_lost = false;
  std::chrono::milliseconds waited{0};
};

// Follows the stream for up to cli.wait, unless the answer already settled it.
Followed follow(BrokerSession& session, OrderTracker& tracker, const Cli& cli, std::string_view what) {
  Followed followed;
  if (tracker.settled() || !session.streamer) return followed;
  if (tracker.answer_lost()) {
    write_err(fmt::format("No answer from the platform: looking for the {} on the stream for up to {} s...\n",
                          what, static_cast<double>(cli.wait.count()) / 1000.0));
  } else {
    write_err(fmt::format("Waiting up to {} s for the broker to confirm the {}...\n",
                          static_cast<double>(cli.wait.count()) / 1000.0, what));
  }
  const auto started_at = std::chrono::steady_clock::now();
  auto started = std::move(*session.streamer).start();
  session.streamer.reset();
  if (!started) {
    write_err(terminal_safe(fmt::format("Cannot follow the outcome: {}", started.error().display())) + "\n");
    followed.connection_lost = true;
    return followed;
  }
  OwnedStream stream(std::move(started).value());
  followed.connection_lost =
      !follow_outcome(stream.events(), session.state, tracker, started_at + cli.wait);
  followed.waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_at);
  stream.end();
  return followed;
}

// The broker's answer as text, for the JSON document.
std::string answer_text(const Result<std::string>& answer) {
  return answer ? *answer : answer.error().text();
}

// A failure that is no refusal, and left nothing that may have been carried
// out: the request did not reach the broker, or was answered with an error.
bool failed_unanswered(const Result<std::string>& answer, const OrderTracker& tracker) {
  return !answer && tracker.outcome().state != OrderState::Rejected && !tracker.answer_lost();
}

int report(const Cli& cli, const BrokerHandle& handle, OrderReport report, const Followed& followed) {
  report.connection_lost = followed.connection_lost;
  report.waited = followed.waited;
  if (!cli.json && report.outcome.state == OrderState::NotConfirmed && !report.answer.empty() &&
      !report.answer_lost && handle.answers_are_broker_text()) {
    // An answer that confirmed nothing is shown rather than hidden (the JSON
    // document carries it whole).
    write_err(terminal_safe(fmt::format("The broker answered: {}", body_excerpt(report.answer))) + "\n");
  }
  if (!cli.json && report.answer_lost && report.outcome.state != OrderState::NotConfirmed) {
    write_err("The platform's answer was lost; the outcome below is what the stream showed.\n");
  }
  write_to(stdout, cli.json ? outcome_json(report) : outcome_text(report));
  return report.accepted ? 0 : 1;
}

int buy_or_sell(const Cli& cli, BrokerSession& session) {
  const BrokerHandle& handle = *session.handle;
  auto account = trading_account(handle, session.state);
  if (!account) return refuse(account.error());
  OrderRequest request = cli.order;
  auto instrument_id = order_instrument_id(handle, request.symbol);
  if (!instrument_id) return refuse(instrument_id.error());
  request.instrument_id = *instrument_id;

  write_err(order_preview(request, *account, paper_or_live(session.state.current_account)));
  if (auto status = ask(cli)) return *status;

  OrderTracker tracker = OrderTracker::new_order(*account, request, session.state.orders);
  tracker.set_lists_complete(events_carry_complete_lists(handle));
  const auto answer = place(handle, request);
  tracker.on_answer(answer);
  if (failed_unanswered(answer, tracker)) {
    write_err(terminal_safe(fmt::format("Sending the order failed: {}", answer.error().display())) +
              "; vexmoor-cli orders shows whether it was placed\n");
    return 1;
  }
  const Followed followed = follow(session, tracker, cli, "order");
  return report(cli, handle,
                {SentKind::Order, tracker.outcome(), tracker.accepted(), answer_text(answer), std::nullopt, cli.wait,
                 tracker.answer_lost()},
                followed);
}

int cancel(const Cli& cli, BrokerSession& session) {
  const BrokerHandle& handle = *session.handle;
  auto account = trading_account(handle, session.state);
  if (!account) return refuse(account.error());
  auto order = find_pending_order(session.state.orders, *account, cli.target);
  if (!order) return refuse(order.error());

  write_err(cancel_preview(*order, *account, paper_or_live(session.state.current_account)));
  if (auto status = ask(cli)) return *status;

  OrderTracker tracker = OrderTracker::cancel(*account, *order);
  tracker.set_lists_complete(events_carry_complete_lists(handle));
  const auto answer = handle.cancel_order(*account, cancel_id(*order));
  tracker.on_answer(answer);
  if (failed_unanswered(answer, tracker)) {
    write_err(terminal_safe(fmt::format("Sending the cancel failed: {}", answer.error().display())) +
              "; vexmoor-cli orders shows the order's state\n");
    return 1;
  }
  const Followed followed = follow(session, tracker, cli, "cancel");
  return report(cli, handle,
                {SentKind::Cancel, tracker.outcome(), tracker.accepted(), answer_text(answer), std::nullopt,
                 cli.wait, tracker.answer_lost()},
                followed);
}

int close(const Cli& cli, BrokerSession& session) {
  const BrokerHandle& handle = *session.handle;
  auto account = trading_account(handle, session.state);
  if (!account) return refuse(account.error());
  auto plan = plan_close(handle, session.state.positions, session.state.instruments, *account, cli.target, cli.half);
  if (!plan) return refuse(plan.error());

  write_err(close_preview(*plan, handle.broker_name(), *account, paper_or_live(session.state.current_account)));
  if (auto status = ask(cli)) return *status;

  OrderTracker tracker = OrderTracker::close(*account, *plan, session.state.orders);
  tracker.set_lists_complete(events_carry_complete_lists(handle));
  const auto answer = send_close(handle, *plan);
  tracker.on_answer(answer);
  if (failed_unanswered(answer, tracker)) {
    write_err(terminal_safe(fmt::format("Sending the close failed: {}", answer.error().display())) +
              "; vexmoor-cli positions shows the truth\n");
    return 1;
  }
  const Followed followed = follow(session, tracker, cli, "close");
  return report(cli, handle,
                {SentKind::Close, tracker.outcome(), tracker.accepted(), answer_text(answer), *plan, cli.wait,
                 tracker.answer_lost()},
                followed);
}

}  // namespace

int run_order_command(const Cli& cli, BrokerSession session) {
  switch (cli.command) {
    case CliCommand::Buy:
    case CliCommand::Sell:
      return buy_or_sell(cli, session);
    case CliCommand::Cancel:
      return cancel(cli, session);
    case CliCommand::Close:
      return close(cli, session);
    default:
      return 2;
  }
}

}  // namespace vexmoor::cli
