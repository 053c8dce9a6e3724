// The trading screen's fills: fetched at each fresh state and again when an
// order shows a new fill, or, where the broker reports fills only as filled
// orders on its stream (DXtrade), taken from those.
#include <cmath>

#include <fmt/format.h>

#include "since_date.hpp"
#include "tui/tui_lists.hpp"
#include "tui/tui_update_steps.hpp"

namespace vexmoor::cli::tui {
namespace {

// Chooses between the two sources of fills: true means they are built from the orders on the
// stream, false that they are fetched through the worker.
bool from_stream(const Model& model) { return model.capabilities.fills_from_stream_orders; }

// Keeps to one request at a time. A call during a running request only sets again, and
// on_fills_fetched() then asks once more, however many calls came in between.
void fetch(const Step& step) {
  FillsView& fills = step.model.fills;
  if (fills.request) {
    fills.again = true;
    return;
  }
  fills.again = false;
  fills.request = step.next_id();
  step.commands.push_back(FetchFills{*fills.request, FillQuery{fills.since_ms, std::nullopt}});
}

// Whether an order of the list filled more since it was last seen.
bool filled_more(FillsView& fills, const std::vector<Order>& orders) {
  bool more = false;
  for (const Order& order : orders) {
    const double filled = std::fabs(order.filled_quantity.value_or(0.0));
    if (!std::isfinite(filled)) continue;
    // An order not seen before starts at 0, so one that arrives already filled counts as more. The
    // loop goes on after a hit, because the amounts of the other orders must be recorded too.
    double& seen = fills.filled_seen[order_identity(order)];
    more = more || filled > seen;
    seen = filled;
  }
  return more;
}

void add_filled_orders(Model& model, const std::vector<Order>& orders) {
  for (const Order& order : orders) {
    if (auto fill = fill_from_order(order)) model.fills.book.add(std::move(*fill));
  }
}

}  // namespace

void fills_on_fresh_state(const Step& step) {
  Model& model = step.model;
  if (!model.capabilities.fills_and_pnl) return;
  model.fills.since_ms = local_today(step.now_ms).midnight_ms;
  model.fills.filled_seen.clear();
  // Called only to record the amounts as a baseline; the fills themselves are loaded below in
  // either case.
  filled_more(model.fills, model.state.orders);
  if (from_stream(model)) {
    add_filled_orders(model, model.state.orders);
  } else {
    fetch(step);
  }
}

void fills_on_orders(const Step& step, const event::Orders& orders) {
  Model& model = step.model;
  if (!model.capabilities.fills_and_pnl || !model.state.is_current_account(orders.account_id))
    return;
  if (from_stream(model)) {
    add_filled_orders(model, orders.orders);
  } else if (filled_more(model.fills, orders.orders)) {
    fetch(step);
  }
}

void on_fills_fetched(const Step& step, FillsFetched& fetched) {
  FillsView& fills = step.model.fills;
  // An answer to anything but the current request is ignored.
  if (fills.request != fetched.id) return;
  fills.request.reset();
  if (fetched.report) {
    // The report covers the whole day so far, so it replaces the book instead of adding to it.
    fills.book = FillBook();
    fills.book.add(fetched.report->fills);
  } else if (!fills.failure_logged) {
    fills.failure_logged = true;
    step.error(fmt::format("Fills not shown: {}", fetched.report.error().text()));
  }
  if (fills.again) fetch(step);
}

std::vector<Fill> todays_fills(const Model& model) {
  std::vector<Fill> shown;
  const std::vector<Fill> all = model.fills.book.fills();
  // Walks the book backwards; a fill without a time is kept, as it cannot be shown to be older.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (!it->time_ms || *it->time_ms >= model.fills.since_ms) shown.push_back(*it);
  }
  return shown;
}

std::string fill_identity(const Fill& fill) {
  if (fill.execution_id) return *fill.execution_id;
  if (fill.order_id) return "order " + *fill.order_id;
  return fmt::format("{} {} {}", fill.time_ms.value_or(0), fill.symbol, fill.quantity);
}

}  // namespace vexmoor::cli::tui
