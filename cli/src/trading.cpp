#include "trading.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <utility>

#include <fmt/format.h>

#include "confirm.hpp"
#include "order_stream.hpp"
#include "trading_format.hpp"
#include "vexmoor/flatten.hpp"
#include "vexmoor/order_tracker.hpp"
#include "vexmoor/protection.hpp"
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

// Ends a stream the command started before sending (for a quote), so that
// its threads' last words come before the command's own.
void end_started_stream(BrokerSession& session) {
  if (started_stream(session) != nullptr) session.streamer.reset();
}

// A refusal after the session's stream was started.
int refuse(BrokerSession& session, const Error& error) {
  end_started_stream(session);
  return refuse(error);
}

// Absent when the user confirmed; else the exit status (2: nothing sent for
// want of confirmation).
std::optional<int> ask(const Cli& cli, BrokerSession& session) {
  const Confirmation answer = confirm_sending(cli.yes, stdin_is_terminal(), std::cin, stderr);
  if (answer != Confirmation::Send) end_started_stream(session);
  switch (answer) {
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
  // A stream started before sending goes on afterwards; one started here
  // ends when the outcome is known.
  if (StreamStart* running = started_stream(session)) {
    followed.connection_lost = !follow_outcome(running->events, session.state, tracker, started_at + cli.wait);
    followed.waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_at);
    return followed;
  }
  auto started = std::move(*session.streamer).start();
  session.streamer.reset();
  if (!started) {
    write_err(terminal_safe(fmt::format("Cannot follow the outcome: {}", started.error().display())) + "\n");
    followed.connection_lost = true;
    return followed;
  }
  StreamStart stream = std::move(started).value();
  followed.connection_lost =
      !follow_outcome(stream.events, session.state, tracker, started_at + cli.wait);
  followed.waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_at);
  end_stream(stream);
  return followed;
}

// The broker's answer as text, for the JSON document.
std::string answer_text(const Result<OrderAck>& answer) { return answer ? answer->answer : answer.error().text(); }

// What each order command says when sending failed outright, and where the
// truth is then.
struct SentTexts {
  SentKind kind;
  std::string_view what;        // "order", "cancel", "close"
  std::string_view truth_hint;  // after the failure
};

constexpr SentTexts kOrderTexts{SentKind::Order, "order", "vexmoor-cli orders shows whether it was placed"};
constexpr SentTexts kCancelTexts{SentKind::Cancel, "cancel", "vexmoor-cli orders shows the order's state"};
constexpr SentTexts kCloseTexts{SentKind::Close, "close", "vexmoor-cli positions shows the truth"};
constexpr SentTexts kModifyTexts{SentKind::Modify, "modify", "vexmoor-cli orders shows the order's state"};

// What an order command does after the outcome is known and before it is
// printed (an entry's protection is followed there).
using FollowUp = std::function<void(OrderReport&)>;

// A failure as the user reads it: the IBKR adapter reports its failures as
// configuration errors, but a refused order or a lost connection is none.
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

// After the request went out: a failure that left nothing carried out ends
// here; anything else is followed on the stream and reported.
int settle(const Cli& cli, BrokerSession& session, OrderTracker& tracker, const Result<OrderAck>& answer,
           const SentTexts& texts, std::optional<ClosePlan> plan, const FollowUp& follow_up = {}) {
  tracker.on_answer(answer);
  // No refusal, and nothing that may have been carried out: the request did
  // not reach the broker, or was answered with an error.
  if (!answer && tracker.outcome().state != OrderState::Rejected && !tracker.answer_lost()) {
    write_err(terminal_safe(fmt::format("Sending the {} failed: {}", texts.what, failure_text(answer.error()))) + "; " +
              std::string(texts.truth_hint) + "\n");
    return 1;
  }
  const Followed followed = follow(session, tracker, cli, texts.what);
  OrderReport report{texts.kind,           tracker.outcome(), tracker.accepted(), answer_text(answer), std::move(plan),
                     cli.wait,             tracker.answer_lost(), followed.connection_lost, followed.waited};
  if (follow_up) follow_up(report);
  if (!cli.json && report.outcome.state == OrderState::NotConfirmed && answer && !answer->answer.empty() &&
      answer->answer_from_broker) {
    // An answer that confirmed nothing is shown rather than hidden (the JSON
    // document carries it whole).
    write_err(terminal_safe(fmt::format("The broker answered: {}", body_excerpt(report.answer))) + "\n");
  }
  if (!cli.json && report.answer_lost && report.outcome.state != OrderState::NotConfirmed) {
    write_err("The platform's answer was lost; the outcome below is what the stream showed.\n");
  }
  write_to(stdout, cli.json ? outcome_json(report) : outcome_text(report));
  return report.accepted && protection_ok(report) ? 0 : 1;
}

// The longest an order command waits for the quote it is checked against
// (--wait, when shorter).
constexpr std::chrono::milliseconds kQuoteWait{10'000};

// The quote of `symbol`, from a stream started for it (and kept for the
// outcome); absent when none comes in time, the check says what then.
std::optional<PriceQuote> fetch_quote(BrokerSession& session, const std::string& symbol,
                                      std::chrono::milliseconds wait) {
  auto stream = running_stream(session);
  if (!stream) {
    write_err(terminal_safe(fmt::format("Cannot start the stream for a quote: {}", stream.error().display())) + "\n");
    return std::nullopt;
  }
  if (auto subscribed = session.handle->subscribe_quotes({symbol}); !subscribed) {
    write_err(terminal_safe(fmt::format("Quote subscription failed: {}", subscribed.error().display())) + "\n");
    return std::nullopt;
  }
  write_err(terminal_safe(fmt::format("Waiting up to {} s for a quote of {} to check the order against...",
                                      static_cast<double>(wait.count()) / 1000.0, symbol)) +
            "\n");
  follow_until_quoted((*stream)->events, session.state, {symbol}, std::chrono::steady_clock::now() + wait);
  return two_sided_quote(session.state, symbol);
}

// The order as it goes out: checked against the market when its stop or
// its protection needs the quote, offsets priced onto the instrument's tick.
Result<OrderRequest> priced_against_market(const Cli& cli, BrokerSession& session, const OrderRequest& request,
                                           const ProtectionOffsets& offsets) {
  if (!needs_quote(request, offsets) && !offsets.stop_loss && !offsets.take_profit) return request;
  std::optional<double> tick;
  if (offsets.stop_loss || offsets.take_profit) {
    if (auto instrument = session.handle->get_instrument_info(request.symbol)) tick = instrument->price_increment;
  }
  std::optional<PriceQuote> quote;
  if (needs_quote(request, offsets)) quote = fetch_quote(session, request.symbol, std::min(cli.wait, kQuoteWait));
  return check_against_market(request, quote, offsets, tick);
}

// Follows the entry's protection once the entry's outcome is known: until
// its orders work, when the entry filled; only what is known already, when
// the entry rests.
FollowUp follow_protection_of(const Cli& cli, BrokerSession& session, const std::string& account,
                              const OrderRequest& request, const Result<OrderAck>& answer,
                              const std::vector<Order>& known_orders) {
  return [&cli, &session, &answer, account, request, known_orders](OrderReport& report) {
    ProtectionTracker protection(account, request, known_orders);
    protection.on_answer(answer);
    protection.on_entry(report.outcome);
    protection.on_event(event::Orders{account, session.state.orders});
    const OrderState entry = report.outcome.state;
    const bool on_the_book = entry == OrderState::Filled || entry == OrderState::Working || entry == OrderState::Pending;
    if (on_the_book && !protection.settled()) {
      if (auto stream = running_stream(session)) {
        if (protection.report().entry_filled) {
          write_err(fmt::format("Waiting up to {} s for the stop-loss and take-profit to work...\n",
                                static_cast<double>(cli.wait.count()) / 1000.0));
        }
        follow_protection((*stream)->events, session.state, protection, std::chrono::steady_clock::now() + cli.wait);
      }
    }
    report.protection = protection.report();
    report.protection_wait = cli.wait;
  };
}

int buy_or_sell(const Cli& cli, BrokerSession& session) {
  const BrokerHandle& handle = *session.handle;
  auto account = trading_account(handle, session.state);
  if (!account) return refuse(account.error());
  // What the broker does not offer is refused before anything else.
  if (auto offered = check_offered(handle.capabilities(), cli.order); !offered) return refuse(offered.error());
  auto priced = priced_against_market(cli, session, cli.order, cli.offsets);
  if (!priced) return refuse(session, priced.error());
  OrderRequest request = *priced;
  auto instrument_id = order_instrument_id(handle, request.symbol);
  if (!instrument_id) return refuse(session, instrument_id.error());
  request.instrument_id = *instrument_id;
  // Known before sending, so that the order can be found by it when its
  // answer is lost.
  request.client_ref = handle.new_client_ref();

  write_err(order_preview(request, *account, paper_or_live(session.state.current_account)));
  if (auto status = ask(cli, session)) return *status;

  if (!request.protection) {
    OrderTracker tracker = OrderTracker::new_order(*account, request, session.state.orders, handle.capabilities());
    return settle(cli, session, tracker, place(handle, request), kOrderTexts, std::nullopt);
  }
  // The stream goes on after the entry's outcome, for its protection.
  if (auto stream = running_stream(session); !stream) {
    write_err(terminal_safe(fmt::format("Cannot follow the outcome: {}", stream.error().display())) + "\n");
  }
  const std::vector<Order> known_orders = session.state.orders;
  OrderTracker tracker = OrderTracker::new_order(*account, request, known_orders, handle.capabilities());
  const Result<OrderAck> answer = place(handle, request);
  return settle(cli, session, tracker, answer, kOrderTexts, std::nullopt,
                follow_protection_of(cli, session, *account, request, answer, known_orders));
}

int modify_order(const Cli& cli, BrokerSession& session) {
  const BrokerHandle& handle = *session.handle;
  auto account = trading_account(handle, session.state);
  if (!account) return refuse(account.error());
  // The same order a cancel would name.
  auto order = find_pending_order(session.state.orders, *account, cli.target);
  if (!order) return refuse(order.error());
  const BrokerCapabilities broker = handle.capabilities();
  if (!broker.modify) return refuse(vexmoor::modify(handle, *order, OrderRequest{}).error());
  auto changed = plan_modify(*order, cli.changes);
  if (!changed) return refuse(changed.error());
  // A stop moved must stay on its side of the market.
  auto priced = priced_against_market(cli, session, *changed, {});
  if (!priced) return refuse(session, priced.error());

  write_err(modify_preview(*order, *priced, *account, paper_or_live(session.state.current_account)));
  if (auto status = ask(cli, session)) return *status;

  OrderTracker tracker = OrderTracker::modify(*account, *order, *priced, broker);
  return settle(cli, session, tracker, vexmoor::modify(handle, *order, *priced), kModifyTexts, std::nullopt);
}

// The report of one request of a flatten, as the single commands make it.
OrderReport flatten_report(const FlattenStep& step, const Cli& cli, bool connection_lost,
                           std::chrono::milliseconds waited) {
  OrderReport report;
  report.sent = step.kind == FlattenStep::Kind::Cancel ? SentKind::Cancel : SentKind::Close;
  report.outcome = step.tracker.outcome();
  report.accepted = step.tracker.accepted();
  report.answer = step.answer;
  report.close = step.plan;
  report.wait = cli.wait;
  report.answer_lost = step.tracker.answer_lost();
  report.connection_lost = connection_lost;
  report.waited = waited;
  report.not_sent = step.not_sent;
  return report;
}

int flatten(const Cli& cli, BrokerSession& session) {
  const BrokerHandle& handle = *session.handle;
  auto account = trading_account(handle, session.state);
  if (!account) return refuse(account.error());
  auto plan = plan_flatten(session.state, *account, cli.scope);
  if (!plan) return refuse(plan.error());
  const BrokerCapabilities broker = handle.capabilities();
  if (plan->empty()) {
    if (cli.json) {
      write_to(stdout, flatten_json(*plan, {}, {}));
    } else {
      switch (cli.scope) {
        case FlattenScope::Everything: write_to(stdout, "Nothing to flatten: no pending orders and no positions.\n"); break;
        case FlattenScope::OrdersOnly: write_to(stdout, "Nothing to cancel: no pending orders.\n"); break;
        case FlattenScope::PositionsOnly: write_to(stdout, "Nothing to close: no positions.\n"); break;
      }
    }
    return 0;
  }

  write_err(flatten_preview(*plan, broker, paper_or_live(session.state.current_account)));
  if (auto status = ask(cli, session)) return *status;

  std::vector<FlattenStep> steps = send_flatten(handle, *plan, session.state.orders);
  bool connection_lost = false;
  std::chrono::milliseconds waited{0};
  std::vector<OrderTracker*> followed;
  for (FlattenStep& step : steps) {
    if (!step.not_sent && !step.tracker.settled()) followed.push_back(&step.tracker);
  }
  if (!followed.empty()) {
    auto stream = running_stream(session);
    if (!stream) {
      write_err(terminal_safe(fmt::format("Cannot follow the outcome: {}", stream.error().display())) + "\n");
      connection_lost = true;
    } else {
      write_err(fmt::format("Waiting up to {} s for the broker to confirm them...\n",
                            static_cast<double>(cli.wait.count()) / 1000.0));
      const auto started_at = std::chrono::steady_clock::now();
      connection_lost = !follow_outcomes((*stream)->events, session.state, followed, started_at + cli.wait);
      waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_at);
    }
  }
  std::vector<OrderReport> reports;
  for (const FlattenStep& step : steps) reports.push_back(flatten_report(step, cli, connection_lost, waited));
  const std::vector<std::string> open = still_open(*plan, steps, session.state, broker);
  write_to(stdout, cli.json ? flatten_json(*plan, reports, open) : flatten_text(*plan, reports, open));
  return open.empty() ? 0 : 1;
}

int cancel(const Cli& cli, BrokerSession& session) {
  const BrokerHandle& handle = *session.handle;
  auto account = trading_account(handle, session.state);
  if (!account) return refuse(account.error());
  auto order = find_pending_order(session.state.orders, *account, cli.target);
  if (!order) return refuse(order.error());

  write_err(cancel_preview(*order, *account, paper_or_live(session.state.current_account)));
  if (auto status = ask(cli, session)) return *status;

  OrderTracker tracker = OrderTracker::cancel(*account, *order, handle.capabilities());
  return settle(cli, session, tracker, handle.cancel(*account, cancel_id(*order)), kCancelTexts, std::nullopt);
}

int close(const Cli& cli, BrokerSession& session) {
  const BrokerHandle& handle = *session.handle;
  auto account = trading_account(handle, session.state);
  if (!account) return refuse(account.error());
  auto plan = plan_close(handle, session.state.positions, session.state.instruments, *account, cli.target, cli.half);
  if (!plan) return refuse(plan.error());

  const BrokerCapabilities broker = handle.capabilities();
  write_err(close_preview(*plan, broker, *account, paper_or_live(session.state.current_account)));
  if (auto status = ask(cli, session)) return *status;

  OrderTracker tracker = OrderTracker::close(*account, *plan, session.state.orders, broker);
  return settle(cli, session, tracker, send_close(handle, *plan), kCloseTexts, *plan);
}

}  // namespace

int run_order_command(const Cli& cli, BrokerSession session) {
  switch (cli.command) {
    case CliCommand::Buy:
    case CliCommand::Sell:
      return buy_or_sell(cli, session);
    case CliCommand::Cancel:
      return cancel(cli, session);
    case CliCommand::Modify:
      return modify_order(cli, session);
    case CliCommand::Close:
      return close(cli, session);
    case CliCommand::Flatten:
      return flatten(cli, session);
    default:
      return 2;
  }
}

}  // namespace vexmoor::cli
