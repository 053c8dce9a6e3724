// Broker-neutral domain records. Absent (std::nullopt) is a state of its own,
// distinct from an empty text or zero.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexmoor {

// A JSON value kept as the platform sent it, held as its compact JSON text:
// the members of every object sorted bytewise by name (of a name given twice
// the last value), numbers and strings as the JSON writer writes them. It is
// written out by copying the text, and decoding builds no tree for it.
struct JsonText {
  std::string text;

  friend bool operator==(const JsonText&, const JsonText&) = default;
};

// Name-value texts sorted bytewise by name, each name once.
using TextFields = std::vector<std::pair<std::string, std::string>>;

// An order's "instruments" as it is read: the name of its first member in
// bytewise order (absent for an empty object or any other value), which may
// name the order's instrument, and the whole value.
struct OrderInstruments {
  std::optional<std::string> first_name;
  JsonText value;

  friend bool operator==(const OrderInstruments&, const OrderInstruments&) = default;
};

struct OrderLeg {
  std::optional<std::string> instrument;
  std::optional<std::string> position_effect;
  std::optional<double> price;
  std::optional<double> leg_ratio;
  std::optional<double> quantity;
  std::optional<double> filled_quantity;
  std::optional<double> remaining_quantity;
  std::optional<double> average_price;
  // What real platforms put in a leg instead of an order's instrument (the
  // symbol may be null); encoded only when present.
  std::optional<std::string> instrument_id{};
  std::optional<std::string> symbol{};
  std::optional<std::string> position_code{};
  std::optional<double> ratio_quantity{};

  friend bool operator==(const OrderLeg&, const OrderLeg&) = default;
};

struct Order {
  std::optional<std::string> account;
  std::optional<std::string> order_id;
  std::optional<std::string> order_code;
  std::optional<std::int64_t> version;
  std::optional<std::string> client_order_id;
  std::optional<std::string> action_code;
  std::optional<std::int64_t> leg_count;
  std::optional<std::string> order_type;  // JSON "type"
  std::optional<std::string> instrument;
  std::optional<std::string> status;
  std::optional<bool> final_status;
  std::optional<std::string> side;
  std::optional<std::string> tif;
  std::optional<std::vector<OrderLeg>> legs;
  std::optional<std::string> issue_time;
  std::optional<std::string> transaction_time;
  std::optional<std::string> order_chain_id;
  std::optional<double> quantity;
  std::optional<double> limit_price;
  std::optional<double> average_price;
  std::optional<double> filled_quantity;
  std::optional<double> remaining_quantity;
  std::optional<std::string> time_in_force;
  // Stops and trails: the price a stop order triggers at (DXtrade
  // "stopPrice"; IBKR the auxPrice of a stop, the current trailStopPrice of
  // a trailing stop), a trailing stop's distance, as a price or a
  // percentage; and the links of a bracket's children: the entry order they
  // wait for and the group whose orders cancel each other.
  std::optional<double> stop_price;
  std::optional<double> trailing_amount;
  std::optional<double> trailing_percent;
  std::optional<std::string> parent_id;
  std::optional<std::string> oca_group;
  // Decode-only fields, never encoded.
  std::optional<OrderInstruments> instruments;
  std::optional<std::int64_t> created_time;
  std::optional<std::int64_t> modified_time;
  std::optional<std::int64_t> last_fill_time;
  // The platform's own words for the status, a rejection's reason (DXtrade
  // "statusDescription"); encoded only when present.
  std::optional<std::string> status_description{};

  friend bool operator==(const Order&, const Order&) = default;
};

struct PositionKey {
  std::optional<std::string> instrument_id;
  std::optional<std::string> position_code;

  friend bool operator==(const PositionKey&, const PositionKey&) = default;
};

struct Position {
  std::optional<std::string> uid;
  std::optional<std::string> account_id;
  std::optional<PositionKey> position_key;
  std::optional<double> quantity;
  std::optional<double> cost;
  std::optional<double> cost_basis;
  std::optional<double> open_cost;
  std::optional<double> margin_rate;
  std::optional<std::int64_t> time;
  std::optional<std::int64_t> modified_time;
  std::optional<std::string> user_login;
  std::optional<JsonText> take_profit;
  std::optional<JsonText> stop_loss;
  std::optional<std::string> symbol;
  // The position's unrealised P&L as the broker computes it (DXtrade
  // POSITION_METRICS); never decoded from a position itself.
  std::optional<double> open_pl{};

  friend bool operator==(const Position&, const Position&) = default;
};

struct Instrument {
  std::optional<std::string> id;
  std::optional<std::string> symbol;
  std::optional<std::string> description;
  std::optional<std::string> instrument_type;  // JSON "type"
  std::optional<std::string> subtype;
  std::optional<std::string> currency;
  std::optional<std::int32_t> currency_precision;
  std::optional<std::int32_t> precision;
  std::optional<double> pips_size;
  std::optional<double> quantity_increment;
  std::optional<std::int32_t> quantity_precision;
  std::optional<double> price_increment;
  std::optional<double> lot_size;
  std::optional<double> multiplier;
  std::optional<bool> open;
  std::optional<std::string> trading_hours;
  std::optional<TextFields> additional_fields;

  friend bool operator==(const Instrument&, const Instrument&) = default;
};

struct Account {
  std::string id;
  std::optional<std::string> code;
  std::optional<std::string> cash_type;
  std::optional<std::vector<std::string>> trade_asset_types;
  std::optional<std::string> currency;
  std::optional<bool> paper;

  friend bool operator==(const Account&, const Account&) = default;
};

struct AccountMetrics {
  std::optional<double> available_funds;
  std::optional<double> open_pl;
  std::optional<double> equity;
  std::optional<double> initial_margin;
  std::optional<double> maintenance_margin;
  std::optional<double> net_liquidation;
  std::optional<double> cash_without_loan;
  std::optional<double> stock_buying_power;
  std::optional<double> settled_funds;
  std::optional<double> day_closed_pl;
  std::optional<double> day_net_pl;
  std::optional<double> day_open_pl;
  // Figures real DXtrade platforms send beside (or instead of) the twelve
  // above; read leniently, shown in JSON only.
  std::optional<double> cash_balance{};
  std::optional<double> available_balance{};
  std::optional<double> risk_level{};
  std::optional<double> margin_call_level{};

  friend bool operator==(const AccountMetrics&, const AccountMetrics&) = default;
};

// One position's figures of a DXtrade POSITION_METRICS message: which
// position (its uid, else its position code) and its unrealised P&L.
struct PositionMetric {
  std::optional<std::string> uid;
  std::optional<std::string> account_id;
  std::optional<std::string> position_code;
  std::optional<std::string> instrument_id;
  std::optional<double> open_pl;

  friend bool operator==(const PositionMetric&, const PositionMetric&) = default;
};

struct PriceQuote {
  std::optional<double> bid;
  std::optional<double> ask;
  std::optional<double> last;
  std::optional<std::int64_t> time;  // epoch milliseconds
  std::string symbol;

  friend bool operator==(const PriceQuote&, const PriceQuote&) = default;
};

struct SymbolSuggest {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> symbol_type;

  friend bool operator==(const SymbolSuggest&, const SymbolSuggest&) = default;
};

// Order (with its legs) as JSON: the 23 encodable keys in declaration order,
// absent as null, non-finite floats as null; after them statusDescription,
// stopPrice, trailingAmount, trailingPercent, parentId and ocaGroup, and
// after a leg's eight its instrumentId, symbol, positionCode and
// ratioQuantity, each only when present. indent < 0 gives compact text,
// otherwise one member per line indented by `indent` spaces per level.
// Returns the empty text if the order cannot be encoded (invalid UTF-8).
std::string encode_order(const Order& order, int indent = -1);

// UTC "%Y-%m-%dT%H:%M:%SZ" of epoch milliseconds; the empty text outside the
// representable calendar range.
std::string epoch_ms_to_iso(std::int64_t ms);

}  // namespace vexmoor
