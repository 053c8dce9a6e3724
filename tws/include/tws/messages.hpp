// Records decoded from the gateway's messages, and the items that the
// client's subscriptions deliver. Only the fields this project reads, plus a
// few that identify a record, are kept; the rest of each message is checked
// for shape and skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tws {

// Quantities (positions, order sizes, fills) may be fractional. The gateway's
// "unset" quantity arrives as NaN.
using Quantity = double;

struct Contract {
  std::int32_t con_id = 0;
  std::string symbol;
  std::string sec_type;
  std::string last_trade_date_or_contract_month;
  double strike = 0.0;
  std::string right;
  std::string multiplier;  // text as sent, empty for stocks
  std::string exchange;
  std::string primary_exchange;
  std::string currency;
  std::string local_symbol;
  std::string trading_class;

  friend bool operator==(const Contract&, const Contract&) = default;
};

// An error message (incoming id 4). It carries a failure of a request (id is
// the request id), something about an order (id is the order id), or a
// connection-wide notice (id is -1), told apart by the code.
struct ErrorMessage {
  std::int32_t id = -1;
  std::int32_t code = 0;
  std::string text;  // \uXXXX escapes already decoded to UTF-8
  std::string advanced_order_reject_json;

  // Warnings and informational notices (farm status 2100-2199, order
  // warning 399, connectivity 1100-1102 and 1300) never fail a request.
  bool is_warning() const;

  friend bool operator==(const ErrorMessage&, const ErrorMessage&) = default;
};

struct AccountSummaryRow {
  std::int32_t request_id = 0;
  std::string account;
  std::string tag;
  std::string value;  // numeric for most tags, plain text for some (AccountType)
  std::string currency;

  friend bool operator==(const AccountSummaryRow&, const AccountSummaryRow&) = default;
};
struct AccountSummaryEnd {
  std::int32_t request_id = 0;
  friend bool operator==(const AccountSummaryEnd&, const AccountSummaryEnd&) = default;
};

struct Position {
  std::string account;
  Contract contract;
  Quantity position = 0.0;
  double avg_cost = 0.0;

  friend bool operator==(const Position&, const Position&) = default;
};
struct PositionEnd {
  friend bool operator==(const PositionEnd&, const PositionEnd&) = default;
};

struct OpenOrder {
  std::int32_t order_id = 0;  // 0 for orders entered in TWS and bound to no client
  Contract contract;
  std::string action;  // BUY, SELL, SSHORT, SLONG
  Quantity total_quantity = 0.0;
  std::string order_type;             // MKT, LMT, STP, STP LMT, ...
  std::optional<double> limit_price;  // absent when the gateway sent none
  std::optional<double> aux_price;
  std::string tif;
  std::string oca_group;
  std::string account;
  std::string order_ref;  // the placing client's own reference
  std::int32_t client_id = 0;
  std::int64_t perm_id = 0;
  bool outside_rth = false;
  std::int32_t parent_id = 0;  // 0: none
  // A trailing stop's current stop price (the later of the two fields that
  // carry it) and its distance as a percentage; absent when unset.
  std::optional<double> trail_stop_price;
  std::optional<double> trailing_percent;
  std::string status;  // the order state's status

  friend bool operator==(const OpenOrder&, const OpenOrder&) = default;
};

struct OrderStatus {
  std::int32_t order_id = 0;
  std::string status;
  Quantity filled = 0.0;
  Quantity remaining = 0.0;
  double avg_fill_price = 0.0;
  std::int64_t perm_id = 0;
  std::int32_t parent_id = 0;
  double last_fill_price = 0.0;
  std::int32_t client_id = 0;
  std::string why_held;
  double mkt_cap_price = 0.0;

  friend bool operator==(const OrderStatus&, const OrderStatus&) = default;
};
struct OpenOrderEnd {
  friend bool operator==(const OpenOrderEnd&, const OpenOrderEnd&) = default;
};

struct Execution {
  std::int32_t request_id = -1;  // -1 for fills reported without a request
  std::int32_t order_id = 0;
  Contract contract;
  std::string exec_id;
  std::string time;
  std::string account;
  std::string exchange;
  std::string side;  // BOT or SLD
  Quantity shares = 0.0;
  double price = 0.0;
  std::int64_t perm_id = 0;
  std::int32_t client_id = 0;
  Quantity cum_qty = 0.0;
  double avg_price = 0.0;
  std::string order_ref;
  std::string model_code;

  friend bool operator==(const Execution&, const Execution&) = default;
};

// The end of the answer to reqExecutions.
struct ExecutionsEnd {
  std::int32_t request_id = 0;
  friend bool operator==(const ExecutionsEnd&, const ExecutionsEnd&) = default;
};

struct CommissionReport {
  std::string exec_id;
  std::optional<double> commission;
  std::string currency;
  std::optional<double> realized_pnl;
  std::optional<double> yield;
  std::int32_t yield_redemption_date = 0;

  friend bool operator==(const CommissionReport&, const CommissionReport&) = default;
};

// Account P&L. A value the gateway reports as unset (the largest double) is
// absent; unrealized P&L exists from server version 129, realized from 135.
struct Pnl {
  std::int32_t request_id = 0;
  std::optional<double> daily;
  std::optional<double> unrealized;
  std::optional<double> realized;

  friend bool operator==(const Pnl&, const Pnl&) = default;
};

// One position's P&L (reqPnLSingle). Unset values are absent, as in Pnl;
// unrealized exists from server version 129, realized from 135.
struct PnlSingle {
  std::int32_t request_id = 0;
  Quantity position = 0.0;
  std::optional<double> daily;
  std::optional<double> unrealized;
  std::optional<double> realized;
  std::optional<double> value;  // the position's market value

  friend bool operator==(const PnlSingle&, const PnlSingle&) = default;
};

// One entry of a symbol search answer.
struct ContractDescription {
  std::int32_t con_id = 0;
  std::string symbol;
  std::string sec_type;
  std::string primary_exchange;
  std::string currency;
  std::vector<std::string> derivative_sec_types;
  std::string description;  // empty below server version 176
  std::string issuer_id;

  friend bool operator==(const ContractDescription&, const ContractDescription&) = default;
};
struct SymbolSamples {
  std::int32_t request_id = 0;
  std::vector<ContractDescription> descriptions;
  friend bool operator==(const SymbolSamples&, const SymbolSamples&) = default;
};

struct ContractDetails {
  std::int32_t request_id = -1;
  Contract contract;
  // Up to server version 176 the gateway sends no contract description;
  // the field exists for callers that fall back to long_name.
  std::optional<std::string> description;
  std::string market_name;
  double min_tick = 0.0;
  std::string long_name;  // \uXXXX escapes decoded
  std::string industry;
  std::string category;
  std::string subcategory;
  std::string time_zone_id;
  std::vector<std::string> trading_hours;  // entries such as 20260406:0400-20260406:2000
  std::vector<std::string> liquid_hours;
  std::string stock_type;

  friend bool operator==(const ContractDetails&, const ContractDetails&) = default;
};
struct ContractDetailsEnd {
  std::int32_t request_id = 0;
  friend bool operator==(const ContractDetailsEnd&, const ContractDetailsEnd&) = default;
};

struct NextValidId {
  std::int32_t order_id = 0;
  friend bool operator==(const NextValidId&, const NextValidId&) = default;
};
struct ManagedAccounts {
  std::vector<std::string> accounts;  // trimmed, empty items dropped
  friend bool operator==(const ManagedAccounts&, const ManagedAccounts&) = default;
};

// What the subscriptions deliver.
using AccountSummaryItem = std::variant<AccountSummaryRow, AccountSummaryEnd>;
using PositionItem = std::variant<Position, PositionEnd>;
using OpenOrdersItem = std::variant<OpenOrder, OrderStatus, OpenOrderEnd>;
using OrderUpdate = std::variant<OpenOrder, OrderStatus, Execution, CommissionReport, ErrorMessage>;
using CancelAnswer = std::variant<OrderStatus, ErrorMessage>;
// The answer to reqExecutions: its executions, the commission reports of
// those executions, then the end marker.
using ExecutionsItem = std::variant<Execution, CommissionReport, ExecutionsEnd>;

}  // namespace tws
