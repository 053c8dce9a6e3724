#include "ibkr/snapshots.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <variant>

#include <fmt/format.h>

#include "ibkr/float_text.hpp"
#include "ibkr/types.hpp"

namespace vexmoor::ibkr {

namespace {

// How often a stream's fetch looks at its stop signal while the answer is
// still on its way: short against a poll interval, long against a wake-up.
constexpr std::chrono::milliseconds kStopCheckStep{20};

// Why an answer ended before its end marker.
struct Interrupted {
  FetchStatus status;
  std::string reason;  // for Failed
};

// The answer's next items, as the client handed them over together.
template <class T>
std::variant<std::vector<T>, Interrupted> next_items(tws::Subscription<T>& subscription,
                                                     const StreamSignal* signal) {
  for (;;) {
    auto batch = signal != nullptr ? subscription.try_next_batch() : subscription.next_batch();
    if (batch && *batch) return std::move(**batch);
    if (signal != nullptr && signal->stopped()) return Interrupted{FetchStatus::Stopped, {}};
    if (!batch) return Interrupted{FetchStatus::Failed, batch.failure().text};
    if (signal == nullptr) {
      // next_batch() reports a plain end (the connection closed, say)
      // without its reason; the ended subscription still tells it.
      auto ended = subscription.try_next();
      return Interrupted{FetchStatus::Failed,
                         ended ? "the answer ended before it was complete" : ended.failure().text};
    }
    if (signal->wait_for(kStopCheckStep)) return Interrupted{FetchStatus::Stopped, {}};
  }
}

FetchStatus report(std::string_view what, const Interrupted& why) {
  if (why.status == FetchStatus::Failed)
    log::write(fmt::format("[ibkr] failed to fetch {}: {}\n", what, why.reason));
  return why.status;
}

FetchStatus report_refused(std::string_view what, const tws::Failure& failure) {
  return report(what, Interrupted{FetchStatus::Failed, failure.text});
}

template <class T>
using Batches = std::vector<std::vector<T>>;

// The answer's batches up to its end marker (the item of type End), which
// stays their last item; later items (updates) are dropped. An answer that
// breaks off keeps what came.
template <class End, class T>
Fetched<Batches<T>> collect_answer(tws::Subscription<T>& subscription, std::string_view what,
                                   const StreamSignal* signal) {
  Fetched<Batches<T>> fetched;
  for (;;) {
    auto items = next_items(subscription, signal);
    if (const auto* why = std::get_if<Interrupted>(&items)) {
      fetched.status = report(what, *why);
      return fetched;
    }
    auto& batch = std::get<std::vector<T>>(items);
    const auto end = std::find_if(batch.begin(), batch.end(),
                                  [](const T& item) { return std::holds_alternative<End>(item); });
    const bool complete = end != batch.end();
    if (complete) batch.erase(end + 1, batch.end());
    fetched.value.push_back(std::move(batch));
    if (complete) return fetched;
  }
}

// One positions answer; the subscription is cancelled after it.
Fetched<Batches<tws::PositionItem>> collect_positions(tws::Client& client,
                                                      const StreamSignal* signal) {
  constexpr std::string_view kWhat = "positions";
  auto subscription = client.positions();
  if (!subscription) return {{}, report_refused(kWhat, subscription.failure())};
  auto answer = collect_answer<tws::PositionEnd>(*subscription, kWhat, signal);
  subscription->cancel();
  return answer;
}

// The account's position rows that are not zero (with `keep_closed`, the
// zero rows too), in arrival order, each made a Row by `convert`; counted
// first, so that the list is sized once.
template <class Row, class Convert>
Fetched<std::vector<Row>> held_positions(tws::Client& client, const std::string& account_id,
                                         const StreamSignal* signal, Convert convert,
                                         bool keep_closed = false) {
  auto answer = collect_positions(client, signal);
  const auto for_each_held = [&](auto&& take) {
    for (auto& batch : answer.value) {
      for (auto& item : batch) {
        auto* row = std::get_if<tws::Position>(&item);
        // 0.0 and -0.0 are closed positions; NaN (unset) stays.
        if (row != nullptr && row->account == account_id && (keep_closed || row->position != 0.0))
          take(*row);
      }
    }
  };
  std::size_t held = 0;
  for_each_held([&](tws::Position&) { ++held; });
  Fetched<std::vector<Row>> fetched;
  fetched.status = answer.status;
  fetched.value.reserve(held);
  for_each_held([&](tws::Position& row) { fetched.value.push_back(convert(row)); });
  return fetched;
}

}  // namespace

Fetched<std::optional<AccountMetrics>> fetch_account_summary(tws::Client& client,
                                                             const std::string& account_id,
                                                             const StreamSignal* signal) {
  auto summary = fetch_account_summary_with_currencies(client, account_id, signal);
  return {std::move(summary.value.metrics), summary.status};
}

Fetched<AccountSummary> fetch_account_summary_with_currencies(tws::Client& client,
                                                              const std::string& account_id,
                                                              const StreamSignal* signal) {
  constexpr std::string_view kWhat = "account summary";
  auto subscription = client.account_summary(client.next_request_id(), "All", kAccountSummaryTags);
  if (!subscription) return {{}, report_refused(kWhat, subscription.failure())};
  auto answer = collect_answer<tws::AccountSummaryEnd>(*subscription, kWhat, signal);
  // Further rows would be updates, so stop them.
  if (answer.complete()) subscription->cancel();
  Fetched<AccountSummary> fetched;
  fetched.status = answer.status;
  std::map<std::string, double> values;
  for (const auto& batch : answer.value) {
    for (const auto& item : batch) {
      const auto* row = std::get_if<tws::AccountSummaryRow>(&item);
      if (row == nullptr) continue;
      // The account's value is given in its base currency.
      if (row->tag == "NetLiquidation" && !row->currency.empty())
        fetched.value.currencies[row->account] = row->currency;
      if (row->account != account_id) continue;
      if (const auto value = parse_float(row->value)) values[row->tag] = *value;
    }
  }
  if (!values.empty()) fetched.value.metrics = metrics_from_summary(values);
  return fetched;
}

Fetched<std::vector<tws::Position>> fetch_position_rows(tws::Client& client,
                                                        const std::string& account_id,
                                                        const StreamSignal* signal,
                                                        bool keep_closed) {
  return held_positions<tws::Position>(
      client, account_id, signal, [](tws::Position& row) { return std::move(row); }, keep_closed);
}

Fetched<std::vector<Position>> fetch_positions(tws::Client& client, const std::string& account_id,
                                               const StreamSignal* signal) {
  return held_positions<Position>(client, account_id, signal,
                                  [](const tws::Position& row) { return position_from_ibkr(row); });
}

Fetched<OrderReports> fetch_open_order_reports(tws::Client& client, const StreamSignal* signal) {
  constexpr std::string_view kWhat = "open orders";
  auto subscription = client.all_open_orders();
  if (!subscription) return {{}, report_refused(kWhat, subscription.failure())};
  return collect_answer<tws::OpenOrderEnd>(*subscription, kWhat, signal);
}

Fetched<std::vector<Order>> fetch_open_orders(tws::Client& client, const StreamSignal* signal) {
  const auto reports = fetch_open_order_reports(client, signal);
  return {orders_from_reports(reports.value), reports.status};
}

}  // namespace vexmoor::ibkr
