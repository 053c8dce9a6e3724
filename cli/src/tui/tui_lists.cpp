#include "tui/tui_lists.hpp"

#include <algorithm>

#include "vexmoor/trading.hpp"

namespace vexmoor::cli::tui {
namespace {

bool of_current_account(const Model& model, const std::optional<std::string>& account) {
  return !account || account->empty() || model.state.is_current_account(*account);
}

std::vector<std::string> identities(const Model& model, PaneId pane) {
  std::vector<std::string> out;
  switch (pane) {
    case PaneId::Watchlist:
      return watchlist_symbols(model);
    case PaneId::Positions:
      for (const Position* position : account_positions(model))
        out.push_back(position_identity(*position));
      return out;
    case PaneId::Orders:
      for (const Order* order : pending_orders(model)) out.push_back(order_identity(*order));
      return out;
    case PaneId::Fills:
      for (const Fill& fill : todays_fills(model)) out.push_back(fill_identity(fill));
      return out;
    case PaneId::Log:
      return out;
  }
  return out;
}

}  // namespace

std::string position_symbol(const Position& position) {
  if (position.symbol && !position.symbol->empty()) return *position.symbol;
  if (position.position_key && position.position_key->position_code)
    return *position.position_key->position_code;
  return {};
}

std::string order_symbol(const Order& order) {
  if (order.instrument && !order.instrument->empty()) return *order.instrument;
  if (order.legs && !order.legs->empty() && order.legs->front().instrument)
    return *order.legs->front().instrument;
  return {};
}

std::string order_side(const Order& order) {
  if (order.side && !order.side->empty()) return *order.side;
  std::optional<double> quantity = order.quantity;
  if (!quantity && order.legs && !order.legs->empty()) quantity = order.legs->front().quantity;
  if (!quantity || *quantity == 0.0) return {};
  return *quantity > 0.0 ? "BUY" : "SELL";
}

std::string position_identity(const Position& position) {
  if (position.position_key && position.position_key->position_code &&
      !position.position_key->position_code->empty()) {
    return *position.position_key->position_code;
  }
  return position.symbol.value_or("");
}

std::vector<const Position*> account_positions(const Model& model) {
  std::vector<const Position*> out;
  for (const Position& position : model.state.positions) {
    if (of_current_account(model, position.account_id)) out.push_back(&position);
  }
  return out;
}

std::vector<const Order*> pending_orders(const Model& model) {
  std::vector<const Order*> out;
  for (const Order& order : model.state.orders) {
    if (of_current_account(model, order.account) && is_pending(order)) out.push_back(&order);
  }
  return out;
}

std::vector<std::string> watchlist_symbols(const Model& model) {
  std::vector<std::string> out;
  const auto add = [&out](const std::string& symbol) {
    if (!symbol.empty() && std::find(out.begin(), out.end(), symbol) == out.end())
      out.push_back(symbol);
  };
  for (const Position* position : account_positions(model)) {
    if (position->symbol) add(*position->symbol);
  }
  for (const Order* order : pending_orders(model)) add(order_symbol(*order));
  for (const std::string& symbol : model.added_symbols) add(symbol);
  return out;
}

std::size_t row_count(const Model& model, PaneId pane) {
  if (pane == PaneId::Log) return model.log.size();
  return identities(model, pane).size();
}

std::size_t selected_row(const Model& model, PaneId pane) {
  if (pane == PaneId::Log) return model.log_scroll;
  const auto found = model.selected.find(pane);
  if (found == model.selected.end()) return 0;
  const std::vector<std::string> ids = identities(model, pane);
  const auto at = std::find(ids.begin(), ids.end(), found->second);
  return at == ids.end() ? 0 : static_cast<std::size_t>(at - ids.begin());
}

void select_row(Model& model, PaneId pane, std::size_t index) {
  if (pane == PaneId::Log) {
    model.log_scroll = model.log.empty() ? 0 : std::min(index, model.log.size() - 1);
    return;
  }
  const std::vector<std::string> ids = identities(model, pane);
  if (ids.empty()) return;
  model.selected[pane] = ids[std::min(index, ids.size() - 1)];
}

std::optional<std::string> selected_symbol(const Model& model) {
  const std::vector<std::string> symbols = watchlist_symbols(model);
  if (symbols.empty()) return std::nullopt;
  return symbols[selected_row(model, PaneId::Watchlist)];
}

const Position* selected_position(const Model& model) {
  const std::vector<const Position*> positions = account_positions(model);
  if (positions.empty()) return nullptr;
  return positions[selected_row(model, PaneId::Positions)];
}

const Order* selected_order(const Model& model) {
  const std::vector<const Order*> orders = pending_orders(model);
  if (orders.empty()) return nullptr;
  return orders[selected_row(model, PaneId::Orders)];
}

const Instrument* instrument_for(const AppState& state, const std::string& symbol) {
  for (const Instrument& instrument : state.instruments) {
    if (instrument.symbol == symbol) return &instrument;
  }
  return nullptr;
}

}  // namespace vexmoor::cli::tui
