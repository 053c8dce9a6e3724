// Sending orders safely, for every front end: the checks an order request
// must pass, the account an order may go to, the instrument id a DXtrade
// order carries, the pending order a cancel names, and the plan of a close.
// Failures are Error::Config whose text() is one line naming the fix.
#pragma once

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

// What is wrong with the request, naming the fix; absent when it may go out.
std::optional<std::string> check_order_request(const OrderRequest& request);

// The time in force a text names, in any case ("gtc"); else the error that
// names the ones there are.
Result<TimeInForce> time_in_force_from_text(std::string_view text);

// Checks the request, and that the broker offers its type and time in
// force, then sends it through the handle; nothing goes out when either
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
std::optional<std::string> check_quantity_step(double quantity, std::optional<double> step, std::string_view symbol);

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

struct ClosePlan {
  Position position;          // as it was before sending
  std::string name;           // the symbol, else the position code
  std::string position_code;  // the platform's code (IBKR: the symbol)
  std::string symbol;
  double quantity = 0.0;      // signed, before sending
  // --half: the opposite MARKET order for half the position. Absent: the
  // whole position is closed with the broker's close request.
  std::optional<OrderRequest> order;
  double remaining = 0.0;     // signed quantity expected afterwards
};

// Finds the open position of `account_id` named by `target` (a position code,
// or a symbol held in one position only) and plans its close. A position
// without a symbol takes that of its instrument in `instruments`. `half`:
// half the quantity, rounded down to whole units or to `quantity_increment`
// when that is known; a half that rounds to nothing is refused.
Result<ClosePlan> plan_close(const std::vector<Position>& positions, const std::vector<Instrument>& instruments,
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
                             const std::vector<Instrument>& instruments, const std::string& account_id,
                             std::string_view target, bool half);

// Sends the planned close: the closing order, or the broker's close request.
Result<OrderAck> send_close(const BrokerHandle& handle, const ClosePlan& plan);

}  // namespace vexmoor
