// Starting the stream: the polling thread, which starts the order stream and
// P&L threads. Each thread owns shared references to everything it uses, so
// the two detached ones never outlive what they touch.
#include "ibkr/streamer.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "ibkr/snapshots.hpp"

namespace vexmoor::ibkr {

namespace {

using HandlePtr = std::shared_ptr<IbkrHandle>;

// Starts `body` on a thread of its own that nobody joins.
template <class Body>
void start_detached(const IbkrHandle& handle, const char* name, Body body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    emit(handle.diagnostics(), fmt::format("[ibkr] could not start the {} thread: {}\n", name, e.what()));
  }
}

// Sleeps the steps of one poll interval; false when the flag was seen.
bool wait_for_next_poll(const std::atomic<bool>& shutdown, const StreamTiming& timing) {
  for (int step = 0; step < timing.poll_steps; ++step) {
    if (shutdown.load(std::memory_order_relaxed)) return false;
    std::this_thread::sleep_for(timing.poll_step);
  }
  return true;
}

// One poll: the full position list of the current account. False when the
// client is gone or nobody receives any more.
bool poll_positions(const IbkrHandle& handle, const Sender<BrokerEvent>& sender) {
  auto client = handle.client();
  if (!client) return false;
  const std::string account_id = handle.account_id();
  auto positions = fetch_positions(**client, account_id, handle.diagnostics());
  return sender.send(event::Positions{account_id, std::move(positions)});
}

void run_position_polling(Sender<BrokerEvent> sender, tws::OrderUpdatesSubscription order_updates,
                          tws::PnlSubscription pnl, HandlePtr handle, ShutdownFlag shutdown,
                          StreamTiming timing) {
  start_detached(*handle, "order stream",
                 [order_updates = std::move(order_updates), handle, sender, shutdown, timing]() mutable {
                   stream_order_updates(order_updates, *handle, sender, *shutdown, timing.order_idle_sleep);
                   emit(handle->diagnostics(), "[ibkr] order stream thread exited\n");
                 });
  start_detached(*handle, "P&L stream", [pnl = std::move(pnl), handle, sender]() mutable {
    stream_pnl_updates(pnl, *handle, sender);
    emit(handle->diagnostics(), "[ibkr] P&L stream thread exited\n");
  });
  while (wait_for_next_poll(*shutdown, timing) && poll_positions(*handle, sender)) {
  }
  emit(handle->diagnostics(), "[ibkr] position polling thread exited\n");
}

}  // namespace

IbkrStreamer::IbkrStreamer(tws::OrderUpdatesSubscription order_updates, tws::PnlSubscription pnl,
                           std::shared_ptr<IbkrHandle> handle, ShutdownFlag shutdown, StreamTiming timing)
    : order_updates_(std::move(order_updates)),
      pnl_(std::move(pnl)),
      handle_(std::move(handle)),
      shutdown_(std::move(shutdown)),
      timing_(timing) {}

Result<StreamStart> IbkrStreamer::start() && {
  auto [sender, receiver] = make_channel<BrokerEvent>();
  try {
    std::thread polling(run_position_polling, std::move(sender), std::move(order_updates_), std::move(pnl_),
                        handle_, shutdown_, timing_);
    return StreamStart{std::move(receiver), std::move(polling), {}};
  } catch (const std::system_error& e) {
    return Error::config(fmt::format("Failed to start the IBKR position polling thread: {}", e.what()));
  }
}

}  // namespace vexmoor::ibkr
