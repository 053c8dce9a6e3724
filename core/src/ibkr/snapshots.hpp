// The three blocking snapshot requests: account summary, positions, open
// orders. None of them fails: a request that cannot be made, or an answer
// that breaks off, gives what was collected (possibly nothing).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ibkr/diagnostics.hpp"
#include "tws/client.hpp"
#include "vexmoor/types.hpp"

namespace vexmoor::ibkr {

// The metrics of `account_id` from one reqAccountSummary (group "All", the
// tags of kAccountSummaryTags); nothing when no numeric row of that account
// arrived.
std::optional<AccountMetrics> fetch_account_summary(tws::Client& client, const std::string& account_id);

// The non-zero positions of `account_id`, in arrival order.
std::vector<Position> fetch_positions(tws::Client& client, const std::string& account_id,
                                      const Diagnostics& diagnostics = {});

// The open orders of every managed account, in arrival order, each with the
// latest status report received before it.
std::vector<Order> fetch_open_orders(tws::Client& client, const Diagnostics& diagnostics = {});

}  // namespace vexmoor::ibkr
