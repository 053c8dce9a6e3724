#include "tui/action_worker.hpp"

#include <utility>

#include "overloaded.hpp"
#include "vexmoor/flatten.hpp"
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

Message prepare_order(const BrokerHandle& handle, PrepareOrder& command) {
  auto instrument_id = order_instrument_id(handle, command.request.symbol);
  if (!instrument_id) return OrderPrepared{command.id, std::move(instrument_id).error()};
  command.request.instrument_id = *instrument_id;
  // Known before sending, so that the order can be found by it when its
  // answer is lost.
  command.request.client_ref = handle.new_client_ref();
  return OrderPrepared{command.id, std::move(command.request)};
}

Message send(const BrokerHandle& handle, int id, const std::string& account_id, auto&& send_it) {
  auto account = confirmed_account(handle, account_id);
  if (!account) return ActionAnswered{id, false, std::move(account).error()};
  return ActionAnswered{id, true, send_it()};
}

// Cancel, then place: the new order goes out only once the cancel was
// answered, so that the order is never on the book twice.
Message replace(const BrokerHandle& handle, SendReplace& command) {
  auto account = confirmed_account(handle, command.account_id);
  if (!account) {
    return ReplaceAnswered{command.id, command.order_id, false, std::move(account).error(), std::nullopt,
                           command.request};
  }
  auto instrument_id = order_instrument_id(handle, command.request.symbol);
  if (!instrument_id) {
    return ReplaceAnswered{command.id, command.order_id, false, std::move(instrument_id).error(), std::nullopt,
                           command.request};
  }
  command.request.instrument_id = *instrument_id;
  command.request.client_ref = handle.new_client_ref();
  Result<OrderAck> cancelled = handle.cancel(*account, cancel_id(command.order));
  if (!cancelled) return ReplaceAnswered{command.id, command.order_id, true, std::move(cancelled), std::nullopt, command.request};
  return ReplaceAnswered{command.id, command.order_id, true, std::move(cancelled), place(handle, command.request),
                         command.request};
}

}  // namespace

Message run_command(SessionSupervisor& supervisor, Command command) {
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
            return prepare_order(*handle, c);
          },
          [&](PrepareClose& c) -> Message {
            if (!handle) return ClosePrepared{c.id, not_connected()};
            return ClosePrepared{c.id, plan_close(*handle, c.positions, c.instruments, c.account_id, c.target, c.half)};
          },
          [&](SendOrder& c) -> Message {
            if (!handle) return ActionAnswered{c.id, false, not_connected()};
            return send(*handle, c.id, c.account_id, [&] { return place(*handle, c.request); });
          },
          [&](SendCancel& c) -> Message {
            if (!handle) return ActionAnswered{c.id, false, not_connected()};
            return send(*handle, c.id, c.account_id,
                        [&] { return handle->cancel(c.account_id, cancel_id(c.order)); });
          },
          [&](SendClose& c) -> Message {
            if (!handle) return ActionAnswered{c.id, false, not_connected()};
            return send(*handle, c.id, c.account_id, [&] { return send_close(*handle, c.plan); });
          },
          [&](SendModify& c) -> Message {
            if (!handle) return ActionAnswered{c.id, false, not_connected()};
            return send(*handle, c.id, c.account_id, [&] { return modify(*handle, c.order, c.request); });
          },
          [&](SendReplace& c) -> Message {
            if (!handle) return ReplaceAnswered{c.id, c.order_id, false, not_connected(), std::nullopt, c.request};
            return replace(*handle, c);
          },
          [&](SendFlatten& c) -> Message {
            if (!handle) return FlattenAnswered{c.id, false, not_connected().text(), {}};
            auto account = confirmed_account(*handle, c.plan.account_id);
            if (!account) return FlattenAnswered{c.id, false, account.error().text(), {}};
            return FlattenAnswered{c.id, true, {}, send_flatten(*handle, c.plan, c.known_orders)};
          },
          [&](RunSearch& c) -> Message {
            if (!handle) return SearchAnswered{c.id, not_connected()};
            return SearchAnswered{c.id, handle->search_symbol(c.text)};
          },
      },
      command);
}

ActionWorker::ActionWorker(SessionSupervisor& supervisor) : ActionWorker(supervisor, make_channel<Message>()) {}

ActionWorker::ActionWorker(SessionSupervisor& supervisor, std::pair<Sender<Message>, Receiver<Message>> results)
    : supervisor_(supervisor), results_(std::move(results.second)) {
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

void ActionWorker::run(Receiver<Command> inbox, Sender<Message> out) {
  for (;;) {
    auto received = inbox.recv();
    if (received.status != RecvStatus::Ok) return;
    out.send(run_command(supervisor_, std::move(*received.value)));
  }
}

}  // namespace vexmoor::cli::tui
