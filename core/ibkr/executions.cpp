// Fills: reqExecutions for the handle's account, each execution with its
// commission report, repeats and corrections shown once.
#include "ibkr/executions.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>
#include <map>
#include <variant>

#include <fmt/format.h>

#include "ibkr/execution_time.hpp"
#include "ibkr/handle.hpp"
#include "vexmoor/clock.hpp"

namespace vexmoor::ibkr {
namespace {

using Clock = std::chrono::steady_clock;

// A commission report that comes after the answer's end marker arrives
// with the order updates; this long is waited for those still missing.
constexpr std::chrono::milliseconds kLateCommissionWait{500};
// The gateway keeps executions since it last started, about a day.
constexpr std::int64_t kExecutionsKeptMs = 24LL * 60 * 60 * 1000;

// The cast to unsigned char is needed because toupper is undefined for the negative values a plain
// char can have.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Executions and their commissions come as separate messages, so they are gathered apart and
// joined by execution id at the end.
struct Collected {
  std::vector<tws::Execution> executions;                    // in arrival order
  std::map<std::string, tws::CommissionReport> commissions;  // by execution id
};

// False when there are no executions, so an empty answer costs no extra wait.
bool commission_missing(const Collected& collected) {
  return std::any_of(
      collected.executions.begin(), collected.executions.end(),
      [&](const tws::Execution& e) { return !collected.commissions.contains(e.exec_id); });
}

// Returns as soon as each execution has its report. The deadline is fixed once, so a run of other
// order updates cannot prolong the wait; an execution still without a report becomes a fill
// without commission.
void take_late_commissions(tws::OrderUpdatesSubscription& updates, Collected& collected) {
  const auto deadline = Clock::now() + kLateCommissionWait;
  while (commission_missing(collected)) {
    auto item = updates.try_next_until(deadline);
    if (!item || !*item) return;  // ended, or the wait is over
    if (auto* report = std::get_if<tws::CommissionReport>(&**item)) {
      collected.commissions.insert_or_assign(report->exec_id, std::move(*report));
    }
  }
}

}  // namespace

// `commission` may be null: commission, currency and realized P&L then stay unset, which differs
// from a commission of zero. The time stays unset too when its text cannot be parsed.
Fill fill_from_ibkr(const tws::Execution& execution, const tws::CommissionReport* commission) {
  Fill fill;
  fill.time_ms = parse_execution_time(execution.time);
  fill.account_id = execution.account;
  fill.symbol = execution.contract.symbol.empty() ? execution.contract.local_symbol
                                                  : execution.contract.symbol;
  fill.side = execution.side == "SLD" ? OrderSide::Sell : OrderSide::Buy;
  fill.quantity = execution.shares;
  fill.price = execution.price;
  // Zero, negative numbers and the largest 32-bit value count as no order id, so the fill carries
  // none.
  if (execution.order_id > 0 && execution.order_id != std::numeric_limits<std::int32_t>::max()) {
    fill.order_id = std::to_string(execution.order_id);
  }
  fill.execution_id = execution.exec_id;
  if (!execution.order_ref.empty()) fill.client_ref = execution.order_ref;
  if (commission != nullptr) {
    fill.commission = commission->commission;
    if (!commission->currency.empty()) fill.commission_currency = commission->currency;
    fill.realized_pnl = commission->realized_pnl;
  }
  return fill;
}

// Blocks while it reads the answer up to its end marker, waits briefly for late commission
// reports, then joins, filters and collects the fills. A failure before the end marker discards
// what was gathered, so a partial list is never returned as complete.
Result<FillReport> IbkrHandle::get_fills(const FillQuery& query) const {
  auto client = this->client();
  if (!client) return std::move(client).error();
  const std::string account = account_id();
  tws::ExecutionFilter filter;
  filter.account = account;
  // The filter knows whole seconds only, so the query is applied again to each fill below.
  if (query.since_ms) filter.time = execution_filter_time(*query.since_ms);
  if (query.symbol) filter.symbol = upper(*query.symbol);

  // Opened first, so that no commission report can pass unseen.
  auto updates = (*client)->order_updates();
  if (!updates) return Error::config(fmt::format("Executions failed: {}", updates.failure().text));
  auto answer = (*client)->executions((*client)->next_request_id(), filter);
  if (!answer) {
    return Error::config(fmt::format("Executions failed: {}", answer.failure().text))
        .with_code(ErrorCode::InvalidRequest);
  }
  Collected collected;
  for (bool complete = false; !complete;) {
    auto item = answer->next();
    // Three outcomes are told apart: a failure with a code is the gateway's refusal, a failure
    // with code 0 is reported as a timeout, and an empty item means that the connection closed.
    if (!item) {
      Error failed = Error::config(fmt::format("Executions failed: {}", item.failure().text));
      if (item.failure().code != 0)
        return std::move(failed)
            .with_code(ErrorCode::Refused)
            .with_broker_code(item.failure().code);
      return std::move(failed).with_code(ErrorCode::TimedOut);
    }
    if (!*item) {
      return Error::config(
                 "Executions failed: the connection to TWS/Gateway closed before the answer was "
                 "complete")
          .with_code(ErrorCode::ConnectionLost);
    }
    std::visit(
        [&](auto& m) {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, tws::Execution>) {
            collected.executions.push_back(std::move(m));
          } else if constexpr (std::is_same_v<M, tws::CommissionReport>) {
            const std::string id = m.exec_id;
            // A second report for the same execution replaces the first.
            collected.commissions.insert_or_assign(id, std::move(m));
          } else {
            // Reached for every message type not named above, so a new alternative in the variant
            // would end the loop early unless it gets a branch of its own.
            complete = true;
          }
        },
        **item);
  }
  take_late_commissions(*updates, collected);

  FillBook book;
  for (const tws::Execution& execution : collected.executions) {
    // Checked here as well as in the request's filter, so that no other account's execution is
    // shown.
    if (execution.account != account) continue;
    const auto commission = collected.commissions.find(execution.exec_id);
    Fill fill = fill_from_ibkr(
        execution, commission == collected.commissions.end() ? nullptr : &commission->second);
    if (passes(query, fill)) book.add(std::move(fill));
  }
  FillReport report;
  report.fills = book.fills();
  report.source = "IBKR executions (reqExecutions) with their commission reports";
  // Only a query that reaches back more than 86,400,000 ms gets this note; one without a start
  // time gets none.
  if (query.since_ms && *query.since_ms < epoch_ms_now() - kExecutionsKeptMs) {
    report.notes.push_back(
        "IB Gateway and TWS keep executions for about a day (since they last started): older fills "
        "may be missing; "
        "the broker's statements have them all.");
  }
  // One note covers all such fills; they stay in the report, only their time is missing.
  if (std::any_of(report.fills.begin(), report.fills.end(),
                  [](const Fill& f) { return !f.time_ms; })) {
    report.notes.push_back("Some execution times were in a form not known here and are left out.");
  }
  return report;
}

}  // namespace vexmoor::ibkr
