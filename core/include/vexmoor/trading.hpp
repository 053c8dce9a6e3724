// Sending orders safely, for every front end: the checks an order request
// must pass, the account an order may go to, the instrument id a DXtrade
// order carries, the pending order a cancel names, and the plan of a close.
// Failures are Error::Config whose text() is one line naming the fix.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexmoor/broker.hpp"
#include "vexmoor/error.hpp"
#include "vexmoor/orders.hpp"
#include "vexmoor/state.hpp"
#include "vexmoor/types.hpp"

namespace vexmoor {

// What is wrong with a text that names a symbol or an id ("symbol", "order
// id"): empty, a control character, or not UTF-8. Absent when it is usable.
std::optional<std::string> check_name_text(std::string_view what, std::string_view text);

// What is wrong with the request's own figures, naming the fix; absent when
// they may go out: the prices its type needs and no others, a stop-limit's
// limit on the right side of its stop (a buy's at or above it), a trailing
// stop's one distance, and protection on the right side of an entry price
// the order has of its own (a buy's stop-loss below it, its take-profit
// above).
std::optional<std::string> check_order_request(const OrderRequest& request);

// --sl-offset and --tp-offset: positive price distances from the entry.
struct ProtectionOffsets {
  std::optional<double> stop_loss;
  std::optional<double> take_profit;
};

// The price an order enters at by its own figures: its limit (LIMIT,
// STOP_LIMIT), else its stop (STOP); absent for MARKET and trailing stops.
std::optional<double> entry_price(const OrderRequest& request);

// Whether the request can be checked only against the symbol's quote: a
// stop's side of the market, or protection (prices or offsets) of an order
// with no entry price of its own.
bool needs_quote(const OrderRequest& request, const ProtectionOffsets& offsets = {});

// The request as it goes out, checked against the market: offsets become
// protection prices from the entry (its own price, else the ask for a buy
// and the bid for a sell), onto `tick` when known; a buy stop must sit above
// the ask and a sell stop below the bid; protection of an order without an
// entry price sits on the right side of the quote. What needs the quote is
// refused without one. Failures name the fix (ErrorCode::InvalidRequest).
Result<OrderRequest> check_against_market(OrderRequest request,
                                          const std::optional<PriceQuote>& quote,
                                          const ProtectionOffsets& offsets = {},
                                          std::optional<double> tick = std::nullopt);

// The time in force a text names, in any case ("gtc"); else the error that
// names the ones there are.
Result<TimeInForce> time_in_force_from_text(std::string_view text);

// Applies events from `events` to `state` until every symbol's quote has a
// bid and an ask, `deadline` passes or the stream ends (false then).
bool follow_until_quoted(BrokerEvents& events, AppState& state,
                         const std::vector<std::string>& symbols,
                         std::chrono::steady_clock::time_point deadline);
// The state's quote of `symbol` when it has both sides.
std::optional<PriceQuote> two_sided_quote(const AppState& state, const std::string& symbol);

// That the broker offers the request's type, its protection and its time in
// force; else the error naming what it offers (ErrorCode::Unsupported).
Result<void> check_offered(const BrokerCapabilities& offered, const OrderRequest& request);

// Checks the request, and that the broker offers its type, its protection
// and time in force, then sends it through the handle; nothing goes out when either
// fails (Error::Config naming the fix).
Result<OrderAck> place(const BrokerHandle& handle, const OrderRequest& request);

// The account that orders go to, provided it is the account the live-account
// guard checked at connect (the state's current account), and the account
// the configuration asked for when it names one. Anything else is refused: a
// handle left on another account than the one checked must not trade, nor
// may a session whose configured account was not taken (account_mismatch).
Result<std::string> trading_account(const BrokerHandle& handle, const AppState& state);

// The instrument id a DXtrade order carries, looked up by symbol before
// anything is sent; absent for brokers whose orders carry none. An unknown
// symbol fails.
Result<std::optional<std::string>> order_instrument_id(const BrokerHandle& handle,
                                                       const std::string& symbol);

// What is wrong with `quantity` when the instrument trades in steps of
// `step` ("1500 is not a multiple of the quantity step 1000 of EUR/USD: send
// 1000 or 2000; nothing sent"); absent when it is a multiple, or the step
// is not known.
std::optional<std::string> check_quantity_step(double quantity, std::optional<double> step,
                                               std::string_view symbol);

// The request as it may be shown for confirmation and sent: checked, and,
// where the broker's orders need it (its capabilities), its symbol looked
// up once: the instrument id a DXtrade order carries, the symbol in the
// broker's own form (IBKR: "aapl" becomes "AAPL"), and its quantity checked
// against the instrument's quantity step when the broker gives one. An
// unknown symbol or a quantity off the step fails (Error::Config naming
// the fix); nothing is sent either way.
Result<OrderRequest> prepare_order_request(const BrokerHandle& handle, OrderRequest request);

// Whether an order still waits on the book (not filled, cancelled or
// rejected, and not final).
bool is_pending(const Order& order);

// The pending order of `account_id` whose order id or order chain id is `id`.
Result<Order> find_pending_order(const std::vector<Order>& orders, const std::string& account_id,
                                 std::string_view id);

// The id an order is shown by, which `cancel` takes too: its order id, else
// its chain id.
std::string order_identity(const Order& order);

// The id a broker's cancel request takes for `order`: its chain id, else its
// order id.
std::string cancel_id(const Order& order);

// modify: the figures to change; absent ones stay as they are.
struct OrderChanges {
  std::optional<double> limit_price;
  std::optional<double> stop_price;
  std::optional<double> quantity;
};

// A pending order as the request that places it as it stands: symbol,
// side, quantity, type and its prices, time in force, its reference and
// its bracket links. Refused for an order not known well enough, or of a
// type or time in force a request cannot carry.
Result<OrderRequest> request_of(const Order& order);
// The order as it should stand after `changes`: each change must fit the
// order's type (a limit price for LIMIT and STOP_LIMIT, a stop price for
// STOP and STOP_LIMIT; a trailing stop's stop cannot be set), and the
// result pass check_order_request.
Result<OrderRequest> plan_modify(const Order& order, const OrderChanges& changes);
// Sends the change of `order` to `request` through the handle; refused
// before anything goes out where the broker offers no modify
// (ErrorCode::Unsupported, naming cancel and place instead) or the request
// fails the checks.
Result<OrderAck> modify(const BrokerHandle& handle, const Order& order,
                        const OrderRequest& request);

struct ClosePlan {
  Position position;          // as it was before sending
  std::string name;           // the symbol, else the position code
  std::string position_code;  // the platform's code (IBKR: the symbol)
  std::string symbol;
  double quantity = 0.0;  // signed, before sending
  // --half: the opposite MARKET order for half the position. Absent: the
  // whole position is closed with the broker's close request.
  std::optional<OrderRequest> order;
  double remaining = 0.0;  // signed quantity expected afterwards
};

// Finds the open position of `account_id` named by `target` (a position code,
// or a symbol held in one position only) and plans its close. A position
// without a symbol takes that of its instrument in `instruments`. `half`:
// half the quantity, rounded down to whole units or to `quantity_increment`
// when that is known; a half that rounds to nothing is refused.
Result<ClosePlan> plan_close(const std::vector<Position>& positions,
                             const std::vector<Instrument>& instruments,
                             const std::string& account_id, std::string_view target, bool half,
                             std::optional<double> quantity_increment = std::nullopt);
// The same with no instrument list: positions go by their own symbols.
Result<ClosePlan> plan_close(const std::vector<Position>& positions, const std::string& account_id,
                             std::string_view target, bool half,
                             std::optional<double> quantity_increment = std::nullopt);
// The plan as it goes out: for --half the instrument is looked up through
// the handle, so that the half counts in its quantity steps when the broker
// knows them and a DXtrade closing order carries its id. A failed lookup
// leaves whole units.
Result<ClosePlan> plan_close(const BrokerHandle& handle, const std::vector<Position>& positions,
                             const std::vector<Instrument>& instruments,
                             const std::string& account_id, std::string_view target, bool half);

// Sends the planned close: the closing order, or the broker's close request.
Result<OrderAck> send_close(const BrokerHandle& handle, const ClosePlan& plan);

}  // namespace vexmoor
