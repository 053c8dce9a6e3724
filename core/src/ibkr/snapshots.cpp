#include "ibkr/snapshots.hpp"

#include <chrono>
#include <map>
#include <unordered_map>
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

template <class T>
std::variant<T, Interrupted> next_item(tws::Subscription<T>& subscription, const StreamSignal* signal) {
  for (;;) {
    auto item = signal != nullptr ? subscription.try_next() : subscription.next();
    if (item && *item) return std::move(**item);
    if (signal != nullptr && signal->stopped()) return Interrupted{FetchStatus::Stopped, {}};
    if (!item) return Interrupted{FetchStatus::Failed, item.failure().text};
    if (signal == nullptr) {
      // next() reports a plain end (the connection closed, say) without its
      // reason; the ended subscription still tells it.
      auto ended = subscription.try_next();
      return Interrupted{FetchStatus::Failed,
                         ended ? "the answer ended before it was complete" : ended.failure().text};
    }
    if (signal->wait_for(kStopCheckStep)) return Interrupted{FetchStatus::Stopped, {}};
  }
}

FetchStatus report(const Diagnostics& diagnostics, std::string_view what, const Interrupted& why) {
  if (why.status == FetchStatus::Failed) emit(diagnostics, fmt::format("[ibkr] failed to fetch {}: {}\n", what, why.reason));
  return why.status;
}

FetchStatus report_refused(const Diagnostics& diagnostics, std::string_view what, const tws::Failure& failure) {
  return report(diagnostics, what, Interrupted{FetchStatus::Failed, failure.text});
}

}  // namespace

Fetched<std::optional<AccountMetrics>> fetch_account_summary(tws::Client& client, const std::string& account_id,
                                                             const Diagnostics& diagnostics,
                                                             const StreamSignal* signal) {
  constexpr std::string_view kWhat = "account summary";
  Fetched<std::optional<AccountMetrics>> fetched;
  auto subscription = client.account_summary(client.next_request_id(), "All", kAccountSummaryTags);
  if (!subscription) {
    fetched.status = report_refused(diagnostics, kWhat, subscription.failure());
    return fetched;
  }
  std::map<std::string, double> values;
  for (;;) {
    auto item = next_item(*subscription, signal);
    if (const auto* why = std::get_if<Interrupted>(&item)) {
      fetched.status = report(diagnostics, kWhat, *why);  // keeps what came
      break;
    }
    if (const auto* row = std::get_if<tws::AccountSummaryRow>(&std::get<tws::AccountSummaryItem>(item))) {
      if (row->account != account_id) continue;
      if (const auto value = parse_float(row->value)) values[row->tag] = *value;
      continue;
    }
    // The end marker: further rows would be updates, so stop them.
    subscription->cancel();
    break;
  }
  if (!values.empty()) fetched.value = metrics_from_summary(values);
  return fetched;
}

Fetched<std::vector<tws::Position>> fetch_position_rows(tws::Client& client, const std::string& account_id,
                                                        const Diagnostics& diagnostics,
                                                        const StreamSignal* signal, bool keep_closed) {
  constexpr std::string_view kWhat = "positions";
  Fetched<std::vector<tws::Position>> fetched;
  auto subscription = client.positions();
  if (!subscription) {
    fetched.status = report_refused(diagnostics, kWhat, subscription.failure());
    return fetched;
  }
  for (;;) {
    auto item = next_item(*subscription, signal);
    if (const auto* why = std::get_if<Interrupted>(&item)) {
      fetched.status = report(diagnostics, kWhat, *why);
      break;
    }
    auto* row = std::get_if<tws::Position>(&std::get<tws::PositionItem>(item));
    if (row == nullptr) break;  // the end marker
    // 0.0 and -0.0 are closed positions; NaN (unset) stays.
    if (row->account == account_id && (keep_closed || row->position != 0.0)) fetched.value.push_back(std::move(*row));
  }
  subscription->cancel();
  return fetched;
}

Fetched<std::vector<Position>> fetch_positions(tws::Client& client, const std::string& account_id,
                                               const Diagnostics& diagnostics, const StreamSignal* signal) {
  auto rows = fetch_position_rows(client, account_id, diagnostics, signal);
  Fetched<std::vector<Position>> fetched;
  fetched.status = rows.status;
  fetched.value.reserve(rows.value.size());
  for (const auto& row : rows.value) fetched.value.push_back(position_from_ibkr(row));
  return fetched;
}

Fetched<std::vector<Order>> fetch_open_orders(tws::Client& client, const Diagnostics& diagnostics,
                                              const StreamSignal* signal) {
  constexpr std::string_view kWhat = "open orders";
  Fetched<std::vector<Order>> fetched;
  auto subscription = client.all_open_orders();
  if (!subscription) {
    fetched.status = report_refused(diagnostics, kWhat, subscription.failure());
    return fetched;
  }
  std::unordered_map<std::int32_t, tws::OrderStatus> statuses;
  for (;;) {
    auto item = next_item(*subscription, signal);
    if (const auto* why = std::get_if<Interrupted>(&item)) {
      fetched.status = report(diagnostics, kWhat, *why);
      break;
    }
    auto& report_item = std::get<tws::OpenOrdersItem>(item);
    if (auto* status = std::get_if<tws::OrderStatus>(&report_item)) {
      const std::int32_t order_id = status->order_id;
      statuses.insert_or_assign(order_id, std::move(*status));
    } else if (const auto* open_order = std::get_if<tws::OpenOrder>(&report_item)) {
      const auto found = statuses.find(open_order->order_id);
      fetched.value.push_back(order_from_ibkr(*open_order, found != statuses.end() ? &found->second : nullptr));
    } else {
      break;  // the end marker
    }
  }
  return fetched;
}

}  // namespace vexmoor::ibkr
