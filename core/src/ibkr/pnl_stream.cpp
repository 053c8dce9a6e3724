// The P&L thread: each P&L update, with a fresh summary, as metrics.
#include "ibkr/snapshots.hpp"
#include "ibkr/streamer.hpp"
#include "ibkr/types.hpp"

namespace vexmoor::ibkr {

void stream_pnl_updates(tws::PnlSubscription& pnl, const IbkrHandle& handle,
                        const Sender<BrokerEvent>& sender) {
  // Read once: the subscription was opened for this account.
  const std::string account_id = handle.account_id();
  for (;;) {
    auto update = pnl.next();
    if (!update || !*update) return;  // the subscription ended or failed
    bool sent = false;
    {
      // Held only for this update, so that disconnect can close the connection.
      auto client = handle.client();
      if (!client) return;
      const auto summary = fetch_account_summary(**client, account_id);
      sent = sender.send(event::AccountMetrics{metrics_from_pnl(**update, summary), account_id});
    }
    if (!sent) return;
  }
}

}  // namespace vexmoor::ibkr
