#include "trading.hpp"
#include "vexmoor/clock.hpp"
#include "std_output.hpp"

#include <cstdio>
#include <iostream>
#include <utility>

#include <fmt/format.h>

#include "confirm.hpp"
#include "failure_output.hpp"
#include "order_run.hpp"
#include "trading_format.hpp"
#include "vexmoor/order_tracker.hpp"
#include "vexmoor/terminal_text.hpp"
#include "vexmoor/sent_request.hpp"
#include "vexmoor/trading.hpp"

namespace vexmoor::cli {
namespace {

// A refusal before anything was sent: its one line, exit status 1.
int refuse(const Cli& cli, const Error& error) {
  write_failure(cli.json, terminal_safe(error.text()) + "\n", error);
  return 1;
}

// Absent when the user confirmed; else the exit status (2: nothing sent for
// want of confirmation).
std::optional<int> ask(const Cli& cli) {
  const auto not_sent = [&](const char* text, ErrorCode code) {
    write_failure(cli.json, std::string(text) + "\n", Error::config(text).with_code(code));
    return 2;
  };
  switch (confirm_sending(cli.yes, stdin_is_terminal(), std::cin, stderr)) {
    case Confirmation::Send:
      return std::nullopt;
    case Confirmation::Declined:
      return not_sent("Not sent.", ErrorCode::Refused);
    case Confirmation::NoTerminal:
      return not_sent("Not sent: standard input is not a terminal to ask on; add --yes to send without asking",
                      ErrorCode::InvalidRequest);
  }
  return 2;
}

int buy_or_sell(OrderContext& context) {
  const Cli& cli = context.cli;
  BrokerSession& session = context.session;
  const BrokerHandle& handle = *session.handle;
  auto account = trading_account(handle, session.state);
  if (!account) return refuse(cli, account.error());
  auto prepared = prepare_order_request(handle, cli.order);
  if (!prepared) return refuse(cli, prepared.error());
  OrderRequest request = std::move(*prepared);
  // Known before sending, so that the order can be found by it when its
  // answer is lost.
  request.client_ref = handle.new_client_ref();

  const std::string preview = order_preview(request, *account, paper_or_live(session.state.current_account));
  write_err(preview);
  if (auto status = ask(cli)) return *status;

  JournalSent sent = journal_sent_order(handle, *account, request, preview, position_in(session.state, request.symbol));
  SentOrder lookup = sent_order(sent);
  OrderSend send{SentKind::Order,
                 std::move(sent),
                 OrderTracker::new_order(*account, request, session.state.orders, handle.capabilities()),
                 [&handle, request] { return place(handle, request); },
                 std::nullopt,
                 std::move(lookup)};
  return run_order(context, std::move(send));
}

int cancel(OrderContext& context) {
  const Cli& cli = context.cli;
  BrokerSession& session = context.session;
  const BrokerHandle& handle = *session.handle;
  auto account = trading_account(handle, session.state);
  if (!account) return refuse(cli, account.error());
  auto order = find_pending_order(session.state.orders, *account, cli.target);
  if (!order) return refuse(cli, order.error());

  const std::string preview = cancel_preview(*order, *account, paper_or_live(session.state.current_account));
  write_err(preview);
  if (auto status = ask(cli)) return *status;

  const std::string chain = cancel_id(*order);
  OrderSend send{SentKind::Cancel,
                 journal_sent(handle, *account, "cancel", handle.new_client_ref(), preview,
                              order->instrument.value_or(""), order->order_id ? order->order_id : order->order_chain_id),
                 OrderTracker::cancel(*account, *order, handle.capabilities()),
                 [&handle, account = *account, chain] { return handle.cancel(account, chain); },
                 std::nullopt,
                 std::nullopt};
  return run_order(context, std::move(send));
}

int close(OrderContext& context) {
  const Cli& cli = context.cli;
  BrokerSession& session = context.session;
  const BrokerHandle& handle = *session.handle;
  auto account = trading_account(handle, session.state);
  if (!account) return refuse(cli, account.error());
  auto plan = plan_close(handle, session.state.positions, session.state.instruments, *account, cli.target, cli.half);
  if (!plan) return refuse(cli, plan.error());

  const BrokerCapabilities broker = handle.capabilities();
  const std::string preview = close_preview(*plan, broker, *account, paper_or_live(session.state.current_account));
  write_err(preview);
  if (auto status = ask(cli)) return *status;

  OrderSend send{SentKind::Close,
                 journal_sent(handle, *account, "close", handle.new_client_ref(), preview, plan->symbol),
                 OrderTracker::close(*account, *plan, session.state.orders, broker),
                 [&handle, plan = *plan] { return send_close(handle, plan); },
                 *plan,
                 std::nullopt};
  return run_order(context, std::move(send));
}

}  // namespace

int run_order_command(const Cli& cli, const Config& config, const SessionSupervisor::Connect& connect,
                      BrokerSession session) {
  OrderContext context{cli, config, connect, session};
  switch (cli.command) {
    case CliCommand::Buy:
    case CliCommand::Sell:
      return buy_or_sell(context);
    case CliCommand::Cancel:
      return cancel(context);
    case CliCommand::Close:
      return close(context);
    default:
      return 2;
  }
}

}  // namespace vexmoor::cli
