// update(): keys while browsing the panes, and the confirmation line.
#include <fmt/format.h>

#include "status_text.hpp"
#include "trading_format.hpp"
#include "tui/hotkey_order.hpp"
#include "tui/quote_age.hpp"
#include "tui/stop_hotkeys.hpp"
#include "tui/tui_lists.hpp"
#include "tui/tui_update_steps.hpp"
#include "vexmoor/flatten.hpp"
#include "vexmoor/order_lookup.hpp"
#include "vexmoor/risk.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli::tui {
namespace {

void move_focus(Model& model, int by) {
  const int next = (static_cast<int>(model.focus) + by + kPaneCount) % kPaneCount;
  model.focus = static_cast<PaneId>(next);
}

void move_selection(Model& model, int by) {
  const std::size_t count = row_count(model, model.focus);
  if (count == 0) return;
  const std::size_t current = selected_row(model, model.focus);
  if (by < 0 && current == 0) return;
  select_row(model, model.focus, by < 0 ? current - 1 : std::min(current + 1, count - 1));
}

// The symbol `b`, `s` and the hotkeys act on: the selection of the focused
// pane.
std::optional<std::string> target_symbol(const Model& model) {
  switch (model.focus) {
    case PaneId::Positions:
      if (const Position* position = selected_position(model)) return position_symbol(*position);
      return std::nullopt;
    case PaneId::Orders:
      if (const Order* order = selected_order(model)) return order_symbol(*order);
      return std::nullopt;
    default:
      return selected_symbol(model);
  }
}

std::string price_text(const Model& model, const std::string& symbol, double price) {
  const Instrument* instrument = instrument_for(model.state, symbol);
  const int decimals = instrument && instrument->precision && *instrument->precision >= 0
                           ? std::min(*instrument->precision, 10)
                           : decimals_of(price);
  return fmt::format("{:.{}f}", price, decimals);
}

void open_ticket(const Step& step, bool buy) {
  const std::optional<std::string> symbol = target_symbol(step.model);
  if (!symbol || symbol->empty()) {
    step.error("Select a symbol first (add one with /)");
    return;
  }
  TicketForm ticket;
  ticket.symbol = *symbol;
  ticket.buy = buy;
  // LIMIT first, MARKET one step away, as the ticket always had them; then
  // the stops the broker offers.
  const BrokerCapabilities& broker = step.model.capabilities;
  for (const OrderType type : {OrderType::Limit, OrderType::Market, OrderType::Stop,
                               OrderType::StopLimit, OrderType::TrailingStop}) {
    if (broker.order_types.empty() ? type == OrderType::Limit || type == OrderType::Market
                                   : broker.offers(type)) {
      ticket.types.push_back(type);
    }
  }
  // Priced on the own side of the market, as the limit hotkeys are.
  const auto quote = step.model.state.quotes.find(*symbol);
  if (quote != step.model.state.quotes.end()) {
    const std::optional<double> price = buy ? quote->second.bid : quote->second.ask;
    if (price) ticket.price = price_text(step.model, *symbol, *price);
  }
  step.model.mode = std::move(ticket);
}

void ask_cancel(const Step& step) {
  if (step.model.focus != PaneId::Orders) {
    step.error("x cancels the order selected in the orders pane: Tab there first");
    return;
  }
  const Order* order = selected_order(step.model);
  if (order == nullptr) {
    step.error("No pending order to cancel");
    return;
  }
  const auto account = account_for_orders(step);
  if (!account) return;
  const std::string preview =
      cancel_preview(*order, *account, paper_or_live(step.model.state.current_account));
  std::string prompt = preview.substr(0, preview.find('\n')) + "  Send? [y/N]";
  step.model.mode =
      Confirmation{std::move(prompt), SendCancel{step.next_id(), *account, *order, {}}};
}

void on_built_in(const Step& step, BuiltIn action) {
  Model& model = step.model;
  switch (action) {
    case BuiltIn::FocusNext:
      move_focus(model, 1);
      return;
    case BuiltIn::FocusPrevious:
      move_focus(model, -1);
      return;
    case BuiltIn::SelectUp:
      move_selection(model, -1);
      return;
    case BuiltIn::SelectDown:
      move_selection(model, 1);
      return;
    case BuiltIn::Search:
      model.mode = SearchForm{};
      return;
    case BuiltIn::BuyTicket:
      open_ticket(step, true);
      return;
    case BuiltIn::SellTicket:
      open_ticket(step, false);
      return;
    case BuiltIn::CancelOrder:
      ask_cancel(step);
      return;
    case BuiltIn::Quit:
      model.quit = true;
      return;
  }
}

void close_by_hotkey(const Step& step, const Hotkey& hotkey) {
  const Model& model = step.model;
  std::string target;
  if (model.focus == PaneId::Positions) {
    if (const Position* position = selected_position(model)) target = position_identity(*position);
  } else if (auto symbol = selected_symbol(model)) {
    target = *symbol;
  }
  if (target.empty()) {
    step.error(fmt::format("{}: select a position first", hotkey_action_name(hotkey.kind)));
    return;
  }
  // Planned from the quantity before the first close did its part, a
  // second one would close too much.
  if (const auto on_its_way = close_in_flight(model, target)) {
    step.error(fmt::format("A close of {} is already on its way", terminal_safe(*on_its_way)));
    return;
  }
  const auto account = account_for_orders(step);
  if (!account) return;
  const int id = step.next_id();
  step.commands.push_back(PrepareClose{id, *account, target, hotkey.kind == Hotkey::Kind::CloseHalf,
                                       model.state.positions, model.state.instruments});
  step.model.mode = Preparing{id, "close"};
}

// The position a stop hotkey acts on: the one selected, or the one in the
// symbol selected in the watchlist or the orders pane.
const Position* position_for_stop(const Model& model) {
  if (model.focus == PaneId::Positions) return selected_position(model);
  std::optional<std::string> symbol = selected_symbol(model);
  if (model.focus == PaneId::Orders) {
    const Order* order = selected_order(model);
    symbol = order != nullptr ? std::optional(order_symbol(*order)) : std::nullopt;
  }
  if (!symbol) return nullptr;
  for (const Position* position : account_positions(model)) {
    if (position_symbol(*position) == *symbol) return position;
  }
  return nullptr;
}

// stop_loss_breakeven and move_stop: a modify where the broker has one,
// else the stop cancelled and placed again, both in one confirmation.
void move_stop_by_hotkey(const Step& step, const Hotkey& hotkey) {
  Model& model = step.model;
  const Position* position = position_for_stop(model);
  if (position == nullptr) {
    step.error(fmt::format("{}: select a position first", hotkey_action_name(hotkey.kind)));
    return;
  }
  const std::string symbol = position_symbol(*position);
  if (const auto age = stale_quote_age(model, symbol, step.now_ms); age && session_up(model)) {
    step.error(fmt::format(
        "{}: the {} quote is {} old; nothing checked against it, wait for a fresh quote",
        hotkey_action_name(hotkey.kind), terminal_safe(symbol), quote_age_text(*age)));
    return;
  }
  auto move = stop_move(hotkey, model, *position);
  if (!move) {
    step.error(move.error().text());
    return;
  }
  const auto account = account_for_orders(step);
  if (!account) return;
  const std::string_view paper = paper_or_live(model.state.current_account);
  if (model.capabilities.modify) {
    const std::string preview = modify_preview(move->order, move->request, *account, paper);
    model.mode = Confirmation{preview.substr(0, preview.find('\n')) + "  Send? [y/N]",
                              SendModify{step.next_id(), *account, move->order, move->request, {}}};
    return;
  }
  const std::string preview = replace_preview(move->order, move->request, *account, paper);
  const int cancel = step.next_id();
  model.mode = Confirmation{
      preview.substr(0, preview.find('\n')) + "  Send? [y/N]",
      SendReplace{cancel, step.next_id(), *account, move->order, move->request, {}, 0.0}};
}

void flatten_by_hotkey(const Step& step) {
  Model& model = step.model;
  const auto account = account_for_orders(step);
  if (!account) return;
  auto plan = plan_flatten(model.state, *account, FlattenScope::Everything);
  if (!plan) {
    step.error(plan.error().text());
    return;
  }
  if (plan->empty()) {
    step.info("Nothing to flatten: no pending orders and no positions.");
    return;
  }
  // The preview's lines, one after the other on the confirmation line.
  std::string prompt;
  const std::string preview =
      flatten_preview(*plan, model.capabilities, paper_or_live(model.state.current_account));
  std::size_t start = 0;
  while (start < preview.size()) {
    const std::size_t end = preview.find('\n', start);
    std::string line = preview.substr(start, end - start);
    line.erase(0, line.find_first_not_of(' '));
    prompt += (prompt.empty() ? "" : start == preview.find('\n') + 1 ? ": " : "; ") + line;
    start = end == std::string::npos ? preview.size() : end + 1;
  }
  model.mode = Confirmation{prompt + "  Send? [y/N]",
                            SendFlatten{step.next_id(), *plan, model.state.orders,
                                        std::string(paper_or_live(model.state.current_account))}};
}

void on_hotkey(const Step& step, const Hotkey& hotkey) {
  if (hotkey.kind == Hotkey::Kind::Flatten) {
    flatten_by_hotkey(step);
    return;
  }
  if (hotkey.kind == Hotkey::Kind::StopLossBreakeven || hotkey.kind == Hotkey::Kind::MoveStop) {
    move_stop_by_hotkey(step, hotkey);
    return;
  }
  const PaneId focus = step.model.focus;
  if (focus != PaneId::Watchlist && focus != PaneId::Positions) {
    step.error(fmt::format(
        "{} acts on the symbol selected in the watchlist or positions pane: Tab there first",
        terminal_safe(hotkey.key_name)));
    return;
  }
  if (hotkey.kind == Hotkey::Kind::CloseHalf || hotkey.kind == Hotkey::Kind::ClosePosition) {
    close_by_hotkey(step, hotkey);
    return;
  }
  const std::optional<std::string> symbol = target_symbol(step.model);
  if (!symbol || symbol->empty()) {
    step.error(fmt::format("{}: select a symbol first", hotkey_action_name(hotkey.kind)));
    return;
  }
  // A price off the market by seconds, or from a feed that is down, could
  // buy far above it: no order is priced from such a quote.
  // (Without a session at all, the order is refused further on.)
  if (const auto age = stale_quote_age(step.model, *symbol, step.now_ms);
      age && session_up(step.model)) {
    step.error(
        fmt::format("{}: the {} quote is {} old{}; nothing priced from it, wait for a fresh quote",
                    hotkey_action_name(hotkey.kind), terminal_safe(*symbol), quote_age_text(*age),
                    quote_feed_down(step.model) ? " and the connection is down" : ""));
    return;
  }
  auto request = hotkey_order(hotkey, *symbol, step.model.state);
  if (!request) {
    step.error(request.error().text());
    return;
  }
  prepare_order(step, std::move(*request));
}

bool is_yes(const Key& key) {
  return key.kind == Key::Kind::Char && !key.alt && (key.ch == U'y' || key.ch == U'Y');
}

}  // namespace

void on_browsing_key(const Step& step, const Key& key) {
  const KeyAction* action = step.model.keys.find(key);
  if (action == nullptr) return;
  if (const auto* built_in = std::get_if<BuiltIn>(action)) {
    on_built_in(step, *built_in);
  } else {
    on_hotkey(step, std::get<Hotkey>(*action));
  }
}

std::optional<std::string> market_refusal(const Step& step, const OrderRequest& request) {
  if (auto bad = check_order_request(request)) return bad;
  const Model& model = step.model;
  if (!model.capabilities.order_types.empty()) {
    if (auto offered = check_offered(model.capabilities, request); !offered)
      return offered.error().text();
  }
  // A stop, or the protection of an order without a price of its own, is
  // checked against a fresh quote.
  if (!needs_quote(request)) return std::nullopt;
  if (const auto age = stale_quote_age(model, request.symbol, step.now_ms);
      age && session_up(model)) {
    return fmt::format("The {} quote is {} old; nothing checked against it, wait for a fresh quote",
                       terminal_safe(request.symbol), quote_age_text(*age));
  }
  auto checked = check_against_market(request, two_sided_quote(model.state, request.symbol));
  if (!checked) return checked.error().text();
  return std::nullopt;
}

void prepare_order(const Step& step, OrderRequest request) {
  if (auto bad = market_refusal(step, request)) {
    step.error(*bad);
    return;
  }
  if (!account_for_orders(step)) return;
  const int id = step.next_id();
  RiskView view = risk_view(step.model.state, request.symbol);
  step.commands.push_back(PrepareOrder{id, std::move(request), std::move(view)});
  step.model.mode = Preparing{id, "order"};
}

void on_confirmation_key(const Step& step, const Key& key) {
  Model& model = step.model;
  Confirmation confirmation = std::get<Confirmation>(std::move(model.mode));
  model.mode = Browsing{};
  const std::string what = confirmation.prompt.substr(0, confirmation.prompt.rfind("  Send?"));
  if (!is_yes(key)) {
    step.info("Not sent: " + what);
    return;
  }
  const BrokerCapabilities& broker = model.capabilities;
  std::visit(
      [&](auto& command) {
        using T = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<T, SendOrder> || std::is_same_v<T, SendCancel> ||
                      std::is_same_v<T, SendClose> || std::is_same_v<T, SendModify> ||
                      std::is_same_v<T, SendReplace>) {
          command.preview = what;
        }
        if constexpr (std::is_same_v<T, SendOrder> || std::is_same_v<T, SendModify> ||
                      std::is_same_v<T, SendReplace>) {
          command.risk_view = risk_view(model.state, command.request.symbol);
        }
        if constexpr (std::is_same_v<T, SendOrder>) {
          command.position_before = position_in(model.state, command.request.symbol);
          TrackedAction action{command.id, TrackedAction::Kind::Order, std::nullopt,
                               OrderTracker::new_order(command.account_id, command.request,
                                                       model.state.orders, broker)};
          action.symbol = command.request.symbol;
          action.preview = what;
          if (command.request.protection) {
            action.protection =
                ProtectionTracker(command.account_id, command.request, model.state.orders);
          }
          model.actions.push_back(std::move(action));
        } else if constexpr (std::is_same_v<T, SendModify>) {
          TrackedAction action{
              command.id, TrackedAction::Kind::Modify, std::nullopt,
              OrderTracker::modify(command.account_id, command.order, command.request, broker)};
          action.symbol = command.request.symbol;
          action.preview = what;
          model.actions.push_back(std::move(action));
        } else if constexpr (std::is_same_v<T, SendReplace>) {
          command.position_before = position_in(model.state, command.request.symbol);
          TrackedAction cancel{command.id, TrackedAction::Kind::Cancel, std::nullopt,
                               OrderTracker::cancel(command.account_id, command.order, broker)};
          cancel.symbol = command.order.instrument.value_or("");
          cancel.preview = what;
          model.actions.push_back(std::move(cancel));
          TrackedAction order{command.order_id, TrackedAction::Kind::Order, std::nullopt,
                              OrderTracker::new_order(command.account_id, command.request,
                                                      model.state.orders, broker)};
          order.symbol = command.request.symbol;
          order.preview = what;
          model.actions.push_back(std::move(order));
        } else if constexpr (std::is_same_v<T, SendCancel>) {
          TrackedAction action{command.id, TrackedAction::Kind::Cancel, std::nullopt,
                               OrderTracker::cancel(command.account_id, command.order, broker)};
          action.symbol = command.order.instrument.value_or("");
          action.preview = what;
          model.actions.push_back(std::move(action));
        } else if constexpr (std::is_same_v<T, SendClose>) {
          TrackedAction action{
              command.id, TrackedAction::Kind::Close, command.plan,
              OrderTracker::close(command.account_id, command.plan, model.state.orders, broker)};
          action.symbol = command.plan.symbol;
          action.preview = what;
          model.actions.push_back(std::move(action));
          note_close_sent(model, command);
        }
      },
      confirmation.command);
  step.info("Sending " + what);
  step.commands.push_back(std::move(confirmation.command));
}

}  // namespace vexmoor::cli::tui
