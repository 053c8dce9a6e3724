#include "ibkr/snapshots.hpp"

#include <map>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>

#include "ibkr/float_text.hpp"
#include "ibkr/types.hpp"

namespace vexmoor::ibkr {

std::optional<AccountMetrics> fetch_account_summary(tws::Client& client, const std::string& account_id) {
  auto subscription = client.account_summary(client.next_request_id(), "All", kAccountSummaryTags);
  if (!subscription) return std::nullopt;
  std::map<std::string, double> values;
  for (;;) {
    auto item = subscription->next();
    if (!item || !*item) break;  // failed or ended: keep what came
    if (const auto* row = std::get_if<tws::AccountSummaryRow>(&**item)) {
      if (row->account != account_id) continue;
      if (const auto value = parse_float(row->value)) values[row->tag] = *value;
      continue;
    }
    // The end marker: further rows would be updates, so stop them.
    subscription->cancel();
    break;
  }
  if (values.empty()) return std::nullopt;
  return metrics_from_summary(values);
}

std::vector<Position> fetch_positions(tws::Client& client, const std::string& account_id,
                                      const Diagnostics& diagnostics) {
  auto subscription = client.positions();
  if (!subscription) {
    emit(diagnostics, fmt::format("[ibkr] failed to fetch positions: {}\n", subscription.failure().text));
    return {};
  }
  std::vector<Position> positions;
  for (;;) {
    auto item = subscription->next();
    if (!item || !*item) break;
    const auto* row = std::get_if<tws::Position>(&**item);
    if (row == nullptr) break;  // the end marker
    // 0.0 and -0.0 are closed positions; NaN (unset) stays.
    if (row->account == account_id && row->position != 0.0) positions.push_back(position_from_ibkr(*row));
  }
  subscription->cancel();
  return positions;
}

std::vector<Order> fetch_open_orders(tws::Client& client, const Diagnostics& diagnostics) {
  auto subscription = client.all_open_orders();
  if (!subscription) {
    emit(diagnostics, fmt::format("[ibkr] failed to fetch open orders: {}\n", subscription.failure().text));
    return {};
  }
  std::unordered_map<std::int32_t, tws::OrderStatus> statuses;
  std::vector<Order> orders;
  for (;;) {
    auto item = subscription->next();
    if (!item || !*item) break;
    if (auto* status = std::get_if<tws::OrderStatus>(&**item)) {
      const std::int32_t order_id = status->order_id;
      statuses.insert_or_assign(order_id, std::move(*status));
    } else if (const auto* open_order = std::get_if<tws::OpenOrder>(&**item)) {
      const auto found = statuses.find(open_order->order_id);
      orders.push_back(order_from_ibkr(*open_order, found != statuses.end() ? &found->second : nullptr));
    } else {
      break;  // the end marker
    }
  }
  return orders;
}

}  // namespace vexmoor::ibkr
