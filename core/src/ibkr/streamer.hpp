// The IBKR event stream: a position polling thread, an order stream thread
// and a P&L thread, all feeding one channel.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "ibkr/handle.hpp"
#include "tws/subscription.hpp"
#include "vexmoor/broker.hpp"
#include "vexmoor/channel.hpp"

namespace vexmoor::ibkr {

// How often the threads look at TWS and at the shutdown flag.
struct StreamTiming {
  // The polling thread sleeps poll_steps times poll_step between polls, so
  // that it sees the shutdown flag within one step.
  std::chrono::milliseconds poll_step{1000};
  int poll_steps = 10;
  // The order stream thread's sleep when no order message is waiting.
  std::chrono::milliseconds order_idle_sleep{100};
};

class IbkrStreamer final : public BrokerStreamer {
 public:
  IbkrStreamer(tws::OrderUpdatesSubscription order_updates, tws::PnlSubscription pnl,
               std::shared_ptr<IbkrHandle> handle, ShutdownFlag shutdown, StreamTiming timing = {});

  // Starts the polling thread, which starts the other two (detached). The
  // returned thread is the polling thread; the caller joins or detaches it.
  Result<StreamStart> start() && override;

 private:
  tws::OrderUpdatesSubscription order_updates_;
  tws::PnlSubscription pnl_;
  std::shared_ptr<IbkrHandle> handle_;
  ShutdownFlag shutdown_;
  StreamTiming timing_;
};

// The order stream thread's body: turns openOrder and orderStatus messages
// into one-order Orders events until the shutdown flag is set or a send
// fails.
void stream_order_updates(tws::OrderUpdatesSubscription& order_updates, const IbkrHandle& handle,
                          const Sender<BrokerEvent>& sender, const std::atomic<bool>& shutdown,
                          std::chrono::milliseconds idle_sleep = std::chrono::milliseconds(100));

// The P&L thread's body: for each P&L update of the account that was current
// when it began, one AccountMetrics event with a fresh account summary. Ends
// with the subscription, when the client is gone or a send fails.
void stream_pnl_updates(tws::PnlSubscription& pnl, const IbkrHandle& handle,
                        const Sender<BrokerEvent>& sender);

}  // namespace vexmoor::ibkr
