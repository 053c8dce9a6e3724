// Starting the stream: the polling thread, which starts the order stream,
// P&L and market-data threads and joins them before it ends. Any thread that finds the
// stream over (stop, disconnect, the connection lost, the receiver gone)
// stops the signal, so the others end at their next step and the receiver
// then sees the channel disconnected.
#include "ibkr/streamer.hpp"

#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ibkr/snapshots.hpp"

namespace vexmoor::ibkr {

bool StreamContext::ending() {
  if (shutdown->load(std::memory_order_relaxed)) signal.stop();
  return signal.stopped();
}

bool StreamContext::connection_lost() const {
  auto client = handle->client();
  return !client || !(*client)->is_connected();
}

namespace {

using ContextPtr = std::shared_ptr<StreamContext>;

// Starts `body` on a thread that the caller joins.
template <class Body>
void start_owned(std::vector<std::thread>& threads, const char* name, Body body) {
  try {
    threads.emplace_back(std::move(body));
  } catch (const std::system_error& e) {
    log::write(fmt::format("[ibkr] could not start the {} thread: {}\n", name, e.what()));
  }
}

// Sleeps the steps of one poll interval, ending early for a snapshot
// request; false when the stream is ending.
bool wait_for_next_poll(StreamContext& context) {
  for (int step = 0; step < context.timing.poll_steps; ++step) {
    if (context.ending()) return false;
    if (context.snapshots_wanted.load()) return true;
    if (context.signal.wait_for(context.timing.poll_step)) return false;
  }
  return !context.ending();
}

// After the gateway lost data: the three snapshots again, each sent when
// it came complete. False when the stream is over.
bool send_snapshots(tws::Client& client, const std::string& account_id, StreamContext& context,
                    const BrokerEventSender& sender) {
  auto positions = fetch_positions(client, account_id, &context.signal);
  if (positions.complete() &&
      !sender.send(event::Positions{account_id, std::move(positions.value)}))
    return false;
  auto reports = fetch_open_order_reports(client, &context.signal);
  // The order stream thread may send a list it took just before this one
  // replaced it; its next update sends the list as this snapshot left it.
  if (reports.complete()) {
    std::vector<Order> orders = orders_from_reports(reports.value);
    context.orders.replace(reports.value);
    if (!sender.send(event::Orders{account_id, std::move(orders)})) return false;
  }
  auto summary = fetch_account_summary(client, account_id, &context.signal);
  if (summary.complete() && summary.value &&
      !sender.send(event::AccountMetrics{std::move(*summary.value), account_id})) {
    return false;
  }
  return !context.ending() && client.is_connected();
}

// One poll: the full position list of the current account, or all three
// snapshots when they were asked for. A poll that failed sends nothing: an
// empty list would wipe the consumer's positions. False when the stream is
// over (the client gone or closed, the receiver gone, the stream stopped).
bool poll(StreamContext& context, const BrokerEventSender& sender) {
  auto client = context.handle->client();
  if (!client || !(*client)->is_connected()) return false;
  const std::string account_id = context.handle->account_id();
  if (context.snapshots_wanted.exchange(false))
    return send_snapshots(**client, account_id, context, sender);
  auto positions = fetch_positions(**client, account_id, &context.signal);
  if (!positions.complete()) return !context.ending() && (*client)->is_connected();
  return sender.send(event::Positions{account_id, std::move(positions.value)});
}

// NOLINTBEGIN(performance-unnecessary-value-param): the thread owns its arguments; its end closes the channel
void run_position_polling(BrokerEventSender sender, tws::OrderUpdatesSubscription order_updates,
                          std::shared_ptr<AccountPnlFeed> pnl, ContextPtr context) {
  // NOLINTEND(performance-unnecessary-value-param)
  std::vector<std::thread> owned;
  start_owned(owned, "order stream",
              [order_updates = std::move(order_updates), context, sender]() mutable {
                stream_order_updates(order_updates, *context, sender);
                log::write("[ibkr] order stream thread exited\n");
              });
  start_owned(owned, "P&L stream", [pnl = std::move(pnl), context, sender]() mutable {
    stream_pnl_updates(*pnl, *context, sender);
    log::write("[ibkr] P&L stream thread exited\n");
  });
  start_owned(owned, "market data", [context, sender] {
    stream_quotes(*context, sender);
    log::write("[ibkr] market data thread exited\n");
  });
  while (wait_for_next_poll(*context) && poll(*context, sender)) {
  }
  context->signal.stop();
  for (auto& thread : owned) thread.join();
  log::write("[ibkr] position polling thread exited\n");
}

}  // namespace

IbkrStreamer::IbkrStreamer(tws::OrderUpdatesSubscription order_updates, tws::PnlSubscription pnl,
                           std::shared_ptr<IbkrHandle> handle, ShutdownFlag shutdown,
                           StreamTiming timing, OrderReports open_orders)
    : order_updates_(std::move(order_updates)),
      pnl_(std::make_shared<AccountPnlFeed>(handle->account_id(), std::move(pnl))),
      handle_(std::move(handle)),
      shutdown_(std::move(shutdown)),
      timing_(timing),
      open_orders_(std::move(open_orders)) {
  handle_->share_account_pnl(pnl_);
}

Result<StreamStart> IbkrStreamer::start() && {
  auto context = std::make_shared<StreamContext>();
  context->handle = handle_;
  context->shutdown = shutdown_;
  context->timing = timing_;
  context->orders.replace(open_orders_);
  open_orders_.clear();
  auto [sender, receiver] = make_event_channel();
  try {
    std::thread polling(run_position_polling, std::move(sender), std::move(order_updates_),
                        std::move(pnl_), context);
    // Weak: a stop function kept after the stream ended holds no connection.
    std::weak_ptr<StreamContext> weak = context;
    return StreamStart{std::move(receiver), std::move(polling), [weak] {
                         if (auto alive = weak.lock()) alive->signal.stop();
                       }};
  } catch (const std::system_error& e) {
    return Error::config(
               fmt::format("Failed to start the IBKR position polling thread: {}", e.what()))
        .with_code(ErrorCode::Unavailable);
  }
}

}  // namespace vexmoor::ibkr
