#include "tui/action_worker.hpp"

#include <chrono>
#include <functional>
#include <utility>

#include <fmt/format.h>

#include "flatten_command.hpp"
#include "overloaded.hpp"
#include "vexmoor/clock.hpp"
#include "vexmoor/flatten.hpp"
#include "vexmoor/risk_state.hpp"
#include "vexmoor/sent_request.hpp"
#include "vexmoor/trading.hpp"

namespace vexmoor::cli::tui {
namespace {

Error not_connected() { return Error::config("Not connected to the broker: nothing sent"); }

// The account the handle trades on must be the one the user confirmed.
Result<std::string> confirmed_account(const BrokerHandle& handle, const std::string& account_id) {
  AppState confirmed;
  confirmed.current_account = Account{account_id, {}, {}, {}, {}, {}};
  return trading_account(handle, confirmed);
}

// The account's risk rules on an order about to be shown (`count` false) or
// sent (true, counted when it passes); nothing to say without rules.
Result<void> risk_passes(const BrokerHandle& handle, const std::vector<RiskConfig>& risk,
                         const std::string& account, const RiskView& view,
                         const OrderRequest& request, RiskRequest kind, bool count) {
  auto gate = RiskGate::open(risk, handle.broker_name(), account);
  if (!gate) return std::move(gate).error();
  if (!*gate) return {};
  return count ? (*gate)->admit(view, request, kind, epoch_ms_now())
               : (*gate)->check(view, request, kind, epoch_ms_now());
}

Message prepare_order(const BrokerHandle& handle, PrepareOrder& command,
                      const std::vector<RiskConfig>& risk) {
  auto prepared = prepare_order_request(handle, std::move(command.request));
  if (!prepared) return OrderPrepared{command.id, std::move(prepared).error()};
  if (const auto account = handle.order_account_id()) {
    if (auto passed = risk_passes(handle, risk, *account, command.risk_view, *prepared,
                                  RiskRequest::NewOrder, false);
        !passed) {
      return OrderPrepared{command.id, std::move(passed).error()};
    }
  }
  // Known before sending, so that the order can be found by it when its
  // answer is lost.
  prepared->client_ref = handle.new_client_ref();
  return OrderPrepared{command.id, std::move(prepared)};
}

// Written down before it goes out; without the journal nothing does.
Result<void> write_down(const JournalSent& sent) {
  auto journal = Journal::open_default();
  if (journal) {
    if (auto written = journal->record_sent(sent); !written) journal = std::move(written).error();
  }
  if (!journal)
    return Error::io(fmt::format("cannot write the order journal ({})", journal.error().text()));
  return {};
}

// `admit` is the risk rules' word, asked after the account and before the
// journal line.
Message send(const BrokerHandle& handle, int id, const std::string& account_id, JournalSent sent,
             auto&& send_it, const std::function<Result<void>()>& admit = {}) {
  auto account = confirmed_account(handle, account_id);
  if (!account) return ActionAnswered{id, false, std::move(account).error(), {}};
  if (admit) {
    if (auto admitted = admit(); !admitted)
      return ActionAnswered{id, false, std::move(admitted).error(), {}};
  }
  if (auto written = write_down(sent); !written)
    return ActionAnswered{id, false, std::move(written).error(), {}};
  return ActionAnswered{id, true, send_it(), sent.ref};
}

// Cancel, then place: the new order goes out only once the cancel was
// answered, so that the order is never on the book twice. Each is written
// down before it goes out.
Message replace(const BrokerHandle& handle, SendReplace& command,
                const std::vector<RiskConfig>& risk) {
  const auto refused = [&](Error error) {
    return ReplaceAnswered{command.id,   command.order_id, false, std::move(error),
                           std::nullopt, command.request,  {},    {}};
  };
  auto account = confirmed_account(handle, command.account_id);
  if (!account) return refused(std::move(account).error());
  auto prepared = prepare_order_request(handle, command.request);
  if (!prepared) return refused(std::move(prepared).error());
  OrderRequest request = std::move(*prepared);
  request.client_ref = handle.new_client_ref();
  // Judged before the cancel: a refused replace leaves the old order be.
  if (auto passed = risk_passes(handle, risk, *account, command.risk_view, request,
                                RiskRequest::NewOrder, true);
      !passed) {
    return refused(std::move(passed).error());
  }
  const Order& order = command.order;
  const JournalSent cancel_line = journal_sent(
      handle, *account, "cancel", handle.new_client_ref(), command.preview,
      order.instrument.value_or(""), order.order_id ? order.order_id : order.order_chain_id);
  if (auto written = write_down(cancel_line); !written) return refused(std::move(written).error());
  ReplaceAnswered answered{
      command.id, command.order_id, true, handle.cancel(*account, cancel_id(order)), std::nullopt,
      request,    cancel_line.ref,  {}};
  if (!answered.cancel) return answered;
  const JournalSent order_line =
      journal_sent_order(handle, *account, request, command.preview, command.position_before);
  if (auto written = write_down(order_line); !written) {
    answered.placed = Result<OrderAck>(std::move(written).error());
    return answered;
  }
  answered.order_ref = order_line.ref;
  answered.placed = place(handle, request);
  return answered;
}

}  // namespace

Message run_command(SessionSupervisor& supervisor, Command command,
                    const std::vector<RiskConfig>& risk) {
  const std::shared_ptr<BrokerHandle> handle = supervisor.handle();
  return std::visit(
      Overloaded{
          [&](SubscribeQuotes& c) -> Message {
            // The supervisor keeps them for every later session, connected or not.
            auto result = supervisor.subscribe_quotes(c.symbols);
            return QuotesSubscribed{std::move(c.symbols), std::move(result)};
          },
          [&](PrepareOrder& c) -> Message {
            if (!handle) return OrderPrepared{c.id, not_connected()};
            return prepare_order(*handle, c, risk);
          },
          [&](PrepareClose& c) -> Message {
            if (!handle) return ClosePrepared{c.id, not_connected()};
            return ClosePrepared{c.id, plan_close(*handle, c.positions, c.instruments, c.account_id,
                                                  c.target, c.half)};
          },
          [&](SendOrder& c) -> Message {
            if (!handle) return ActionAnswered{c.id, false, not_connected(), {}};
            if (c.request.client_ref.empty()) c.request.client_ref = handle->new_client_ref();
            return send(
                *handle, c.id, c.account_id,
                journal_sent_order(*handle, c.account_id, c.request, c.preview, c.position_before),
                [&] { return place(*handle, c.request); },
                [&] {
                  return risk_passes(*handle, risk, c.account_id, c.risk_view, c.request,
                                     RiskRequest::NewOrder, true);
                });
          },
          [&](SendCancel& c) -> Message {
            if (!handle) return ActionAnswered{c.id, false, not_connected(), {}};
            return send(*handle, c.id, c.account_id,
                        journal_sent(*handle, c.account_id, "cancel", handle->new_client_ref(),
                                     c.preview, c.order.instrument.value_or(""),
                                     c.order.order_id ? c.order.order_id : c.order.order_chain_id),
                        [&] { return handle->cancel(c.account_id, cancel_id(c.order)); });
          },
          [&](SendClose& c) -> Message {
            if (!handle) return ActionAnswered{c.id, false, not_connected(), {}};
            return send(*handle, c.id, c.account_id,
                        journal_sent(*handle, c.account_id, "close", handle->new_client_ref(),
                                     c.preview, c.plan.symbol),
                        [&] { return send_close(*handle, c.plan); });
          },
          [&](RecordOutcome& c) -> Message {
            auto journal = Journal::open_default();
            if (journal) {
              if (auto written = journal->record_outcome(c.line); !written)
                journal = std::move(written).error();
            }
            return OutcomeRecorded{journal ? std::nullopt : std::optional<Error>(journal.error())};
          },
          [&](SendModify& c) -> Message {
            if (!handle) return ActionAnswered{c.id, false, not_connected(), {}};
            return send(
                *handle, c.id, c.account_id,
                journal_sent(*handle, c.account_id, "modify", handle->new_client_ref(), c.preview,
                             c.request.symbol,
                             c.order.order_id ? c.order.order_id : c.order.order_chain_id),
                [&] { return modify(*handle, c.order, c.request); },
                [&] {
                  return risk_passes(*handle, risk, c.account_id, c.risk_view, c.request,
                                     RiskRequest::Modify, true);
                });
          },
          [&](SendReplace& c) -> Message {
            if (!handle) {
              return ReplaceAnswered{c.id,         c.order_id, false, not_connected(),
                                     std::nullopt, c.request,  {},    {}};
            }
            return replace(*handle, c, risk);
          },
          [&](SendFlatten& c) -> Message {
            if (!handle)
              return FlattenAnswered{c.id, false, not_connected().text(), {}, c.plan.account_id};
            auto account = confirmed_account(*handle, c.plan.account_id);
            if (!account)
              return FlattenAnswered{c.id, false, account.error().text(), {}, c.plan.account_id};
            const BrokerCapabilities broker = handle->capabilities();
            return FlattenAnswered{
                c.id,
                true,
                {},
                send_flatten(*handle, c.plan, c.known_orders,
                             [&](const FlattenStep& step) {
                               return write_down(flatten_step_line(*handle, c.plan, step, broker,
                                                                   c.paper_or_live));
                             }),
                c.plan.account_id};
          },
          [&](RunSearch& c) -> Message {
            if (!handle) return SearchAnswered{c.id, not_connected()};
            return SearchAnswered{c.id, handle->search_symbol(c.text)};
          },
          [&](FetchFills& c) -> Message {
            if (!handle) return FillsFetched{c.id, not_connected()};
            return FillsFetched{c.id, handle->get_fills(c.query)};
          },
          [&](ObserveRisk& c) -> Message {
            if (!handle) return RiskObserved{std::move(c.account_id), not_connected()};
            auto gate = RiskGate::open(risk, handle->broker_name(), c.account_id);
            if (!gate) return RiskObserved{std::move(c.account_id), std::move(gate).error()};
            if (!*gate)
              return RiskObserved{std::move(c.account_id),
                                  Error::config("No risk rules for this account")};
            return RiskObserved{std::move(c.account_id), (*gate)->observe(c.view, epoch_ms_now())};
          },
          [&](RefreshPositions& c) -> Message {
            if (!handle) return PositionsRefreshed{std::move(c.account_id), not_connected()};
            // The handle answers for the account it trades on: only that
            // one's list may replace the account's positions.
            if (handle->order_account_id() != c.account_id) {
              return PositionsRefreshed{std::move(c.account_id),
                                        Error::config("The session is on another account now")};
            }
            return PositionsRefreshed{std::move(c.account_id), handle->get_positions()};
          },
      },
      command);
}

ActionWorker::ActionWorker(SessionSupervisor& supervisor, std::vector<RiskConfig> risk)
    : ActionWorker(supervisor, std::move(risk), make_channel<Message>()) {}

ActionWorker::ActionWorker(SessionSupervisor& supervisor, std::vector<RiskConfig> risk,
                           std::pair<Sender<Message>, Receiver<Message>> results)
    : supervisor_(supervisor), risk_(std::move(risk)), results_(std::move(results.second)) {
  auto [inbox_sender, inbox] = make_channel<Command>();
  inbox_.emplace(std::move(inbox_sender));
  thread_ = std::thread(&ActionWorker::run, this, std::move(inbox), std::move(results.first));
}

ActionWorker::~ActionWorker() { stop(); }

void ActionWorker::post(Command command) {
  if (inbox_) inbox_->send(std::move(command));
}

void ActionWorker::stop() {
  inbox_.reset();  // the thread sees the end after what is queued
  if (thread_.joinable()) thread_.join();
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the thread owns it; its end closes the channel
void ActionWorker::run(Receiver<Command> inbox, Sender<Message> out) {
  for (;;) {
    auto received = inbox.recv();
    if (received.status != RecvStatus::Ok) return;
    out.send(run_command(supervisor_, std::move(*received.value), risk_));
  }
}

}  // namespace vexmoor::cli::tui
