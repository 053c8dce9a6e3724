// The P&L thread: each P&L update, with a fresh summary, as metrics.
#include "ibkr/snapshots.hpp"
#include "ibkr/streamer.hpp"
#include "ibkr/types.hpp"

namespace vexmoor::ibkr {

void stream_pnl_updates(AccountPnlFeed& pnl, StreamContext& context,
                        const BrokerEventSender& sender) {
  const IbkrHandle& handle = *context.handle;
  // Read once: the subscription was opened for this account.
  const std::string account_id = handle.account_id();
  // A summary that fails leaves the figures it gave last time, not none:
  // absent figures would blank the consumer's metrics.
  std::optional<AccountMetrics> summary;
  for (;;) {
    if (context.ending()) return;
    auto update = pnl.take();
    if (!update) {
      // The gateway refused the P&L request: the rest of the stream goes
      // on. The connection closed: the whole stream is over.
      if (context.connection_lost()) context.signal.stop();
      return;
    }
    if (!*update) {
      if (context.signal.wait_for(context.timing.idle_step)) return;
      continue;
    }
    bool sent = false;
    {
      // Held only for this update, so that disconnect can close the connection.
      auto client = handle.client();
      if (!client) return;
      auto fetched = fetch_account_summary(**client, account_id, &context.signal);
      if (fetched.status == FetchStatus::Stopped) return;
      if (fetched.complete()) summary = std::move(fetched.value);
      sent = sender.send(event::AccountMetrics{metrics_from_pnl(**update, summary), account_id});
    }
    if (!sent) {
      context.signal.stop();
      return;
    }
  }
}

}  // namespace vexmoor::ibkr
