// The IBKR event stream: a position polling thread, which owns an order
// stream thread, a P&L thread and a market-data thread, all feeding one
// channel.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "ibkr/handle.hpp"
#include "ibkr/order_book.hpp"
#include "ibkr/pnl_feed.hpp"
#include "ibkr/stream_signal.hpp"
#include "ibkr/types.hpp"
#include "tws/subscription.hpp"
#include "vexmoor/broker.hpp"
#include "vexmoor/channel.hpp"

namespace vexmoor::ibkr {

// How often the threads look at TWS and at the stop signal.
struct StreamTiming {
  // The polling thread sleeps poll_steps times poll_step between polls, and
  // looks for a snapshot request after each step.
  std::chrono::milliseconds poll_step{1000};
  int poll_steps = 10;
  // The order stream, P&L and market-data threads' wait when nothing is
  // waiting.
  std::chrono::milliseconds idle_step{100};
};

// What the threads of one stream share besides the channel.
struct StreamContext {
  std::shared_ptr<IbkrHandle> handle;
  ShutdownFlag shutdown;  // the handle's: set by disconnect
  StreamTiming timing;
  StreamSignal signal;
  // The gateway restored its connectivity with data lost: the polling
  // thread takes the snapshots again at its next step.
  std::atomic<bool> snapshots_wanted{false};
  // ... and the market-data thread asks again for every quote.
  std::atomic<bool> quotes_lost{false};
  // The orders the Orders events carry, whole.
  OrderBook orders;

  // True once the stream is to end: stopped, or the handle disconnected
  // (which then stops the stream, waking every thread).
  bool ending();
  // True when the connection to TWS is gone: disconnected, or closed.
  bool connection_lost() const;
};

class IbkrStreamer final : public BrokerStreamer {
 public:
  // `open_orders`: the open orders the connect's snapshot found, which the
  // order events start from. The P&L subscription (of the handle's account)
  // is shared with the handle's P&L report from here on.
  IbkrStreamer(tws::OrderUpdatesSubscription order_updates, tws::PnlSubscription pnl,
               std::shared_ptr<IbkrHandle> handle, ShutdownFlag shutdown, StreamTiming timing = {},
               OrderReports open_orders = {});

  // Starts the polling thread, which starts the other three and joins them
  // before it ends. The returned thread is the polling thread; `stop` ends
  // all four promptly. They also end when the TWS connection is lost, when
  // the handle is disconnected and when the receiver is gone.
  Result<StreamStart> start() && override;

 private:
  tws::OrderUpdatesSubscription order_updates_;
  std::shared_ptr<AccountPnlFeed> pnl_;
  std::shared_ptr<IbkrHandle> handle_;
  ShutdownFlag shutdown_;
  StreamTiming timing_;
  OrderReports open_orders_;
};

// The order stream thread's body: openOrder and orderStatus messages as
// Orders events of the context's whole order list (an order that changed
// in place, a new one at the end; a status of an order the list does not
// know sends nothing), and the connection's notices (order rejections,
// connectivity) as Notice events, until the stream ends. The end of the
// subscription means the connection closed: it stops the whole stream.
void stream_order_updates(tws::OrderUpdatesSubscription& order_updates, StreamContext& context,
                          const BrokerEventSender& sender);

// The P&L thread's body: for each P&L update of the account that was current
// when it began, one AccountMetrics event with a fresh account summary (the
// last complete one when a fetch fails). Ends with the stream, when the
// subscription ends (stopping the stream when the connection closed), when
// the client is gone or a send fails.
void stream_pnl_updates(AccountPnlFeed& pnl, StreamContext& context,
                        const BrokerEventSender& sender);

// The market-data thread's body: a streaming request for each symbol of the
// handle's QuoteDesk (those recorded before the stream started first), each
// tick as a Quote event of the values it changed. A symbol without a
// real-time subscription (354) switches the connection to delayed data and
// is asked again, said once on standard error and as a Notice; a symbol
// refused otherwise is said so and dropped. After data lost (1101) every
// symbol is asked again. Ends with the stream.
void stream_quotes(StreamContext& context, const BrokerEventSender& sender);

}  // namespace vexmoor::ibkr
