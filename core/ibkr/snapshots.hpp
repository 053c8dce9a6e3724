// The three blocking snapshot requests: account summary, positions, open
// orders. None of them fails outright: a request that cannot be made, or an
// answer that breaks off or does not come in time, gives what was collected
// (possibly nothing), says so in an "[ibkr] failed to fetch ..." line, and
// marks the result incomplete so that a stream does not send it as the truth.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ibkr/stream_signal.hpp"
#include "ibkr/types.hpp"
#include "tws/client.hpp"
#include "vexmoor/log.hpp"
#include "vexmoor/types.hpp"

namespace vexmoor::ibkr {

enum class FetchStatus {
  Complete,  // the answer's end marker arrived
  Failed,    // refused, broke off or timed out; the failure line was written
  Stopped,   // the stream was stopped during the wait; nothing was written
};

template <class T>
struct Fetched {
  T value;
  FetchStatus status = FetchStatus::Complete;

  bool complete() const { return status == FetchStatus::Complete; }
};

// Every fetch waits for its answer blocking, or, given a stream's signal, in
// short steps that end the wait as soon as the stream is stopped. The
// answer's time limit is the client's (ClientOptions::answer_timeout). The
// answer is taken in the batches the client hands over and turned into
// records once it is complete, so that each list is sized once.

// The metrics of `account_id` from one reqAccountSummary (group "All", the
// tags of kAccountSummaryTags); nothing when no numeric row of that account
// arrived.
Fetched<std::optional<AccountMetrics>> fetch_account_summary(tws::Client& client,
                                                             const std::string& account_id,
                                                             const StreamSignal* signal = nullptr);

struct AccountSummary {
  std::optional<AccountMetrics> metrics;  // of the account asked for
  // Every account's currency as its NetLiquidation row gives it (accounts
  // whose row has none are left out).
  std::map<std::string, std::string> currencies;
};

// The same request, with the accounts' currencies.
Fetched<AccountSummary> fetch_account_summary_with_currencies(tws::Client& client,
                                                              const std::string& account_id,
                                                              const StreamSignal* signal = nullptr);

// The position rows of `account_id` that are not zero (with `keep_closed`,
// also those TWS lists at zero for positions closed today), in arrival order.
Fetched<std::vector<tws::Position>> fetch_position_rows(tws::Client& client,
                                                        const std::string& account_id,
                                                        const StreamSignal* signal = nullptr,
                                                        bool keep_closed = false);

// The same rows as positions.
Fetched<std::vector<Position>> fetch_positions(tws::Client& client, const std::string& account_id,
                                               const StreamSignal* signal = nullptr);

// The open order and status reports of every managed account, as they came.
Fetched<OrderReports> fetch_open_order_reports(tws::Client& client,
                                               const StreamSignal* signal = nullptr);

// The open orders of every managed account, in arrival order, each with the
// latest status report received before it (orders_from_reports).
Fetched<std::vector<Order>> fetch_open_orders(tws::Client& client,
                                              const StreamSignal* signal = nullptr);

}  // namespace vexmoor::ibkr
