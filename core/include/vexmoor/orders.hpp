// Orders as values: what a front end asks a broker to do, what the broker
// answered, and what a broker can do. Every front end and every adapter
// speaks these; the adapters alone turn them into their wire forms.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexmoor/types.hpp"

namespace vexmoor {

enum class OrderSide { Buy, Sell };
enum class OrderType { Market, Limit, Stop, StopLimit, TrailingStop };
enum class TimeInForce { Day, Gtc, Ioc };
enum class PositionEffect { Opening, Closing };

// The names the brokers and the previews use: "BUY", "SELL"; "MARKET",
// "LIMIT", "STOP", "STOP_LIMIT", "TRAILING_STOP"; "DAY", "GTC", "IOC";
// "OPENING", "CLOSING".
std::string_view side_name(OrderSide side);
std::string_view order_type_name(OrderType type);
std::string_view time_in_force_name(TimeInForce time_in_force);
std::string_view position_effect_name(PositionEffect effect);

// The value a name stands for, exactly as written above (upper case);
// absent for any other text.
std::optional<OrderSide> side_from_name(std::string_view name);
std::optional<TimeInForce> time_in_force_from_name(std::string_view name);

OrderSide opposite(OrderSide side);

// Stop-loss and take-profit orders attached to an entry, as prices.
struct Protection {
  std::optional<double> stop_loss;
  std::optional<double> take_profit;

  friend bool operator==(const Protection&, const Protection&) = default;
};

struct OrderRequest {
  std::string symbol;
  OrderSide side = OrderSide::Buy;
  double quantity = 0.0;  // positive
  OrderType type = OrderType::Market;
  std::optional<double> limit_price;       // LIMIT, STOP_LIMIT
  std::optional<double> stop_price;        // STOP, STOP_LIMIT
  std::optional<double> trailing_amount;   // TRAILING_STOP: a price distance,
  std::optional<double> trailing_percent;  // or a percentage of the price
  TimeInForce time_in_force = TimeInForce::Day;
  std::optional<PositionEffect> position_effect;  // absent opens
  std::optional<std::string>
      instrument_id;  // the broker's id of the symbol, where orders carry one
  std::optional<Protection> protection;
  // A modify keeps the links of the order it changes (a bracket's child):
  // the order it waits for and the group whose orders cancel each other.
  std::optional<std::string> parent_order_id;
  std::optional<std::string> oca_group;
  // Our own reference for the order, by which it can be found on the
  // broker's side whatever its order id (DXtrade: the requestId). Empty:
  // the adapter makes one.
  std::string client_ref;

  friend bool operator==(const OrderRequest&, const OrderRequest&) = default;
};

// What the broker's status of an order means, whichever broker's words it
// is in (DXtrade's "WORKING", "CANCELED", "COMPLETED"; TWS's "Submitted",
// "ApiCancelled", "Inactive").
enum class OrderStatus {
  Unknown,  // not reported, or a word neither broker uses: still open
  Pending,  // accepted, not yet on the book
  Working,  // on the book, partly filled included
  Filled,
  Cancelled,  // off the book without (further) fills: cancelled, expired
  Rejected,
};

OrderStatus order_status_of_word(std::string_view status);

// The price a stop or trailing stop order triggers at, as the broker
// reported it; absent for other orders (a stop-limit shows its limit).
std::optional<double> trigger_price(const Order& order);

// A bracket's child: a stop-loss or take-profit that names the entry it
// waits for (IBKR's parentId).
bool is_bracket_child(const Order& order);
// The record's status; a final order in a word not known counts as
// Cancelled (off the book without a fill known of).
OrderStatus order_status(const Order& order);

// The broker's answer to a request that places, changes, cancels or
// closes.
struct OrderAck {
  std::optional<std::string> order_id;  // the order the answer names
  std::optional<std::string> order_chain_id;
  std::string client_ref;                     // the reference the order went out with
  OrderStatus status = OrderStatus::Unknown;  // what the answer itself says
  std::string broker_status;                  // the broker's own word for it, when it gave one
  std::string reason;                         // a refusal's reason, as the broker gave it
  // The answer as text: the broker's own (DXtrade's body as it came), or
  // the adapter's account of what it sent when the broker answers only on
  // its stream (IBKR: "Order 12 submitted"); see answer_from_broker.
  std::string answer;
  bool answer_from_broker = true;
  // A bracket's children, where the broker names them at once (IBKR).
  std::optional<std::string> stop_loss_order_id;
  std::optional<std::string> take_profit_order_id;
};

// What a broker can do, for front ends to ask instead of asking its name.
struct BrokerCapabilities {
  std::string display_name;  // "DXtrade", "IBKR"
  // Orders carry the broker's instrument id, looked up by symbol first.
  bool orders_carry_instrument_id = false;
  // Orders name the symbol as the broker's instrument lookup gives it
  // ("aapl" goes out as "AAPL"): the symbol is looked up first, and an
  // unknown one is refused before anything is sent.
  bool orders_use_looked_up_symbol = false;
  // get_positions() asks the broker at once, so that a front end can show
  // what an order did before the stream's next positions (IBKR polls them
  // every few seconds); otherwise the stream brings every change itself.
  bool positions_on_request = false;
  // Orders and Positions events carry the account's whole lists, so an
  // order or position missing from one is gone.
  bool stream_lists_complete = false;
  std::vector<OrderType> order_types;
  std::vector<TimeInForce> times_in_force;
  bool modify = false;
  // A close request of its own; otherwise a close is the opposite MARKET
  // order for the position's quantity.
  bool close_request = false;
  bool quote_subscription = false;
  bool attached_protection = false;
  // Asked for the account's past orders, the broker answers on its stream
  // (DXtrade's order history); else only the open orders can be listed.
  bool order_history_on_stream = false;
  // get_fills and get_pnl answer (else they say the broker offers none).
  bool fills_and_pnl = false;
  // Fills show on the stream only as filled orders, and get_fills asks for
  // the order history, which the platform pushes onto every stream of the
  // session (DXtrade): a live front end takes fills from its Orders events.
  bool fills_from_stream_orders = false;
  // Each fill names the client reference its order went out with (IBKR's
  // orderRef): an order no longer open is found by its fills.
  bool fills_carry_client_ref = false;
  // The longest the stream goes without an event while all is well (its
  // read time-out, or its poll period).
  std::chrono::milliseconds quiet_interval{5000};

  bool offers(OrderType type) const;
  bool offers(TimeInForce time_in_force) const;
};

// "MARKET, LIMIT" from the types a broker offers.
std::string offered_types_text(const BrokerCapabilities& capabilities);

}  // namespace vexmoor
