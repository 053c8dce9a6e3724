#include "trading.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "flatten_command.hpp"
#include "order_run.hpp"
#include "std_output.hpp"
#include "trading_format.hpp"
#include "vexmoor/clock.hpp"
#include "vexmoor/order_tracker.hpp"
#include "vexmoor/protection.hpp"
#include "vexmoor/risk_state.hpp"
#include "vexmoor/sent_request.hpp"
#include "vexmoor/terminal_text.hpp"
#include "vexmoor/trading.hpp"

namespace vexmoor::cli {
namespace {

// The longest an order command waits for the quote it is checked against
// (--wait, when shorter).
constexpr std::chrono::milliseconds kQuoteWait{10'000};

// The quote of `symbol`, from the command's stream started for it (and kept
// for the outcome); absent when none comes in time, the check says what then.
std::optional<PriceQuote> fetch_quote(OrderContext& context, const std::string& symbol,
                                      std::chrono::milliseconds wait) {
  auto stream = running_stream(context);
  if (!stream) {
    write_err(terminal_safe(fmt::format("Cannot start the stream for a quote: {}",
                                        stream.error().display())) +
              "\n");
    return std::nullopt;
  }
  if (auto subscribed = context.session.handle->subscribe_quotes({symbol}); !subscribed) {
    write_err(
        terminal_safe(fmt::format("Quote subscription failed: {}", subscribed.error().display())) +
        "\n");
    return std::nullopt;
  }
  write_err(terminal_safe(
                fmt::format("Waiting up to {} s for a quote of {} to check the order against...",
                            static_cast<double>(wait.count()) / 1000.0, symbol)) +
            "\n");
  follow_until_quoted((*stream)->events(), context.session.state, {symbol},
                      std::chrono::steady_clock::now() + wait);
  return two_sided_quote(context.session.state, symbol);
}

// The order as it goes out: checked against the market when its stop or
// its protection needs the quote, offsets priced onto the instrument's tick.
Result<OrderRequest> priced_against_market(OrderContext& context, const OrderRequest& request,
                                           const ProtectionOffsets& offsets) {
  if (!needs_quote(request, offsets) && !offsets.stop_loss && !offsets.take_profit) return request;
  std::optional<double> tick;
  if (offsets.stop_loss || offsets.take_profit) {
    if (auto instrument = context.session.handle->get_instrument_info(request.symbol)) {
      tick = instrument->price_increment;
    }
  }
  std::optional<PriceQuote> quote;
  if (needs_quote(request, offsets)) {
    quote = fetch_quote(context, request.symbol, std::min(context.cli.wait, kQuoteWait));
  }
  return check_against_market(request, quote, offsets, tick);
}

// The account's risk rules on `request`, before its preview: refused here
// when they refuse it now; else what OrderSend::admit asks again, counting
// it, just before the journal line (empty without rules).
Result<std::function<Result<void>()>> risk_checked(OrderContext& context,
                                                   const std::string& account,
                                                   const OrderRequest& request, RiskRequest kind) {
  const BrokerHandle& handle = *context.session.handle;
  auto gate = RiskGate::open(context.config.risk, handle.broker_name(), account);
  if (!gate) return std::move(gate).error();
  if (!*gate) return std::function<Result<void>()>{};
  AppState& state = context.session.state;
  if (risk_needs_quote((*gate)->rules(), request) && !two_sided_quote(state, request.symbol)) {
    // No wait for a quote when the account refuses every opening order.
    // (The open-position count refuses only orders in new symbols.)
    auto status = (*gate)->observe(risk_view(state, request.symbol), epoch_ms_now());
    for (const RiskRefusal& refusal : status ? status->refusing : std::vector<RiskRefusal>{}) {
      if (refusal.key != "risk.max_open_positions") return risk_error(refusal);
    }
    fetch_quote(context, request.symbol, std::min(context.cli.wait, kQuoteWait));
  }
  if (auto passed = (*gate)->check(risk_view(state, request.symbol), request, kind, epoch_ms_now());
      !passed) {
    return std::move(passed).error();
  }
  return std::function<Result<void>()>([gate = std::move(**gate), &state, request, kind] {
    return gate.admit(risk_view(state, request.symbol), request, kind, epoch_ms_now());
  });
}

// Follows the entry's protection once the entry's outcome is known: until
// its orders work, when the entry filled; only what is known already, when
// the entry rests.
FollowUp follow_protection_of(const std::string& account, const OrderRequest& request,
                              const std::vector<Order>& known_orders) {
  return [account, request, known_orders](OrderContext& context, OrderReport& report,
                                          const Result<OrderAck>& answer,
                                          const std::function<bool()>& interrupted) {
    const Cli& cli = context.cli;
    BrokerSession& session = context.session;
    ProtectionTracker protection(account, request, known_orders);
    protection.on_answer(answer);
    protection.on_entry(report.outcome);
    protection.on_event(event::Orders{account, session.state.orders});
    const OrderState entry = report.outcome.state;
    const bool on_the_book =
        entry == OrderState::Filled || entry == OrderState::Working || entry == OrderState::Pending;
    bool went_on = true;
    if (on_the_book && !protection.settled() && context.stream) {
      if (protection.report().entry_filled) {
        write_err(fmt::format("Waiting up to {} s for the stop-loss and take-profit to work...\n",
                              static_cast<double>(cli.wait.count()) / 1000.0));
      }
      went_on = follow_protection(context.stream->events(), session.state, protection,
                                  std::chrono::steady_clock::now() + cli.wait,
                                  interrupted) != FollowEnd::Interrupted;
    }
    report.protection = protection.report();
    report.protection_wait = cli.wait;
    return went_on;
  };
}

int buy_or_sell(OrderContext& context) {
  const Cli& cli = context.cli;
  BrokerSession& session = context.session;
  const BrokerHandle& handle = *session.handle;
  auto account = trading_account(handle, session.state);
  if (!account) return refuse(context, account.error());
  // What the broker does not offer is refused before anything else.
  if (auto offered = check_offered(handle.capabilities(), cli.order); !offered)
    return refuse(context, offered.error());
  auto prepared = prepare_order_request(handle, cli.order);
  if (!prepared) return refuse(context, prepared.error());
  auto priced = priced_against_market(context, *prepared, cli.offsets);
  if (!priced) return refuse(context, priced.error());
  OrderRequest request = std::move(*priced);
  // Known before sending, so that the order can be found by it when its
  // answer is lost.
  request.client_ref = handle.new_client_ref();
  auto admit = risk_checked(context, *account, request, RiskRequest::NewOrder);
  if (!admit) return refuse(context, admit.error());

  const std::string preview =
      order_preview(request, *account, paper_or_live(session.state.current_account));
  write_err(preview);
  if (auto status = ask(context)) return *status;

  // The stream goes on after the entry's outcome, for its protection.
  if (request.protection) {
    if (auto stream = running_stream(context); !stream) {
      write_err(
          terminal_safe(fmt::format("Cannot follow the outcome: {}", stream.error().display())) +
          "\n");
    }
  }
  JournalSent sent = journal_sent_order(handle, *account, request, preview,
                                        position_in(session.state, request.symbol));
  SentOrder lookup = sent_order(sent);
  OrderSend send{
      SentKind::Order,
      std::move(sent),
      OrderTracker::new_order(*account, request, session.state.orders, handle.capabilities()),
      [&handle, request] { return place(handle, request); },
      std::nullopt,
      std::move(lookup)};
  if (request.protection)
    send.follow_up = follow_protection_of(*account, request, session.state.orders);
  send.admit = std::move(*admit);
  return run_order(context, std::move(send));
}

int modify_order(OrderContext& context) {
  const Cli& cli = context.cli;
  BrokerSession& session = context.session;
  const BrokerHandle& handle = *session.handle;
  auto account = trading_account(handle, session.state);
  if (!account) return refuse(context, account.error());
  // The same order a cancel would name.
  auto order = find_pending_order(session.state.orders, *account, cli.target);
  if (!order) return refuse(context, order.error());
  const BrokerCapabilities broker = handle.capabilities();
  if (!broker.modify)
    return refuse(context, vexmoor::modify(handle, *order, OrderRequest{}).error());
  auto changed = plan_modify(*order, cli.changes);
  if (!changed) return refuse(context, changed.error());
  // A stop moved must stay on its side of the market.
  auto priced = priced_against_market(context, *changed, {});
  if (!priced) return refuse(context, priced.error());
  auto admit = risk_checked(context, *account, *priced, RiskRequest::Modify);
  if (!admit) return refuse(context, admit.error());

  const std::string preview =
      modify_preview(*order, *priced, *account, paper_or_live(session.state.current_account));
  write_err(preview);
  if (auto status = ask(context)) return *status;

  OrderSend send{
      SentKind::Modify,
      journal_sent(handle, *account, "modify", handle.new_client_ref(), preview, priced->symbol,
                   order->order_id ? order->order_id : order->order_chain_id),
      OrderTracker::modify(*account, *order, *priced, broker),
      [&handle, order = *order, changed = *priced] {
        return vexmoor::modify(handle, order, changed);
      },
      std::nullopt,
      std::nullopt};
  send.admit = std::move(*admit);
  return run_order(context, std::move(send));
}

int cancel(OrderContext& context) {
  const Cli& cli = context.cli;
  BrokerSession& session = context.session;
  const BrokerHandle& handle = *session.handle;
  auto account = trading_account(handle, session.state);
  if (!account) return refuse(context, account.error());
  auto order = find_pending_order(session.state.orders, *account, cli.target);
  if (!order) return refuse(context, order.error());

  const std::string preview =
      cancel_preview(*order, *account, paper_or_live(session.state.current_account));
  write_err(preview);
  if (auto status = ask(context)) return *status;

  const std::string chain = cancel_id(*order);
  OrderSend send{SentKind::Cancel,
                 journal_sent(handle, *account, "cancel", handle.new_client_ref(), preview,
                              order->instrument.value_or(""),
                              order->order_id ? order->order_id : order->order_chain_id),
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
  if (!account) return refuse(context, account.error());
  auto plan = plan_close(handle, session.state.positions, session.state.instruments, *account,
                         cli.target, cli.half);
  if (!plan) return refuse(context, plan.error());

  const BrokerCapabilities broker = handle.capabilities();
  const std::string preview =
      close_preview(*plan, broker, *account, paper_or_live(session.state.current_account));
  write_err(preview);
  if (auto status = ask(context)) return *status;

  OrderSend send{
      SentKind::Close,
      journal_sent(handle, *account, "close", handle.new_client_ref(), preview, plan->symbol),
      OrderTracker::close(*account, *plan, session.state.orders, broker),
      [&handle, plan = *plan] { return send_close(handle, plan); },
      *plan,
      std::nullopt};
  return run_order(context, std::move(send));
}

}  // namespace

int run_order_command(const Cli& cli, const Config& config,
                      const SessionSupervisor::Connect& connect, BrokerSession session) {
  OrderContext context{cli, config, connect, session};
  switch (cli.command) {
    case CliCommand::Buy:
    case CliCommand::Sell:
      return buy_or_sell(context);
    case CliCommand::Cancel:
      return cancel(context);
    case CliCommand::Modify:
      return modify_order(context);
    case CliCommand::Close:
      return close(context);
    case CliCommand::Flatten:
      return flatten(context);
    default:
      return 2;
  }
}

}  // namespace vexmoor::cli
