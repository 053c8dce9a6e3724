// What the simulated gateway knows and how it misbehaves, read from a JSON
// scenario file (format: sim/tws/README.md). Numbers that go on the wire are
// kept as the exact text to send.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexmoor/error.hpp"

namespace vexmoor::tws_sim {

inline constexpr int kMinServerVersion = 100;
inline constexpr int kMaxServerVersion = 176;

struct Notice {
  std::int64_t code = 0;
  std::string text;
};

struct PositionRow {
  std::string account;
  std::int64_t con_id = 0;
  std::string symbol;
  std::string sec_type = "STK";
  std::string currency = "USD";
  std::string exchange;
  std::string local_symbol;  // defaults to the symbol
  std::string trading_class;
  std::string multiplier;
  std::string position;
  std::string avg_cost;
};

// An order as the book holds it, with its latest status.
struct OrderRecord {
  std::int64_t order_id = 0;
  std::int64_t client_id = 0;
  std::int64_t perm_id = 0;
  std::int64_t parent_id = 0;
  std::string account;
  std::int64_t con_id = 0;
  std::string symbol;
  std::string sec_type = "STK";
  std::string exchange = "SMART";
  std::string currency = "USD";
  std::string local_symbol;
  std::string trading_class;
  std::string action;
  std::string total_quantity;
  std::string order_type;
  std::string lmt_price = "0";  // TWS writes 0 for orders without a limit
  std::string aux_price = "0";
  std::string tif = "DAY";
  std::string oca_group;
  std::string order_ref;
  bool outside_rth = false;
  // TWS writes "None" for ordinary orders, which brings the delta-neutral block.
  std::string delta_neutral_order_type = "None";
  std::string status = "Submitted";
  std::string filled = "0";
  std::string remaining;
  std::string avg_fill_price = "0";
  std::string last_fill_price = "0";
  std::string why_held;
  std::string mkt_cap_price = "0";
  // Trailing stops: the stop as it moves with the market (empty until
  // known) and the distance as a percentage (empty: auxPrice is the amount).
  std::string trail_stop_price;
  std::string trailing_percent;
  // A stop-limit whose stop the market reached: it works as a limit order.
  bool triggered = false;
};

struct SummaryRow {
  std::string tag;
  std::string value;
  std::string currency;
};

struct AccountSummary {
  std::string account;
  std::vector<SummaryRow> rows;    // sent when their tag is asked for
  std::vector<SummaryRow> ledger;  // sent for $LEDGER, $LEDGER:<currency>, $LEDGER:ALL
};

struct PnlTick {
  std::string daily;
  std::string unrealized;
  std::string realized;
};

struct PnlSeries {
  std::string account;
  std::vector<PnlTick> ticks;  // sent in turn, starting over after the last
};

// One fill, as execDetails and commissionReport carry it: the scenario's
// earlier executions (corrections and repeats included) and the fills of
// placed orders.
struct ExecutionRecord {
  std::string exec_id;
  std::int64_t order_id = 0;
  std::int64_t client_id = 0;
  std::int64_t perm_id = 0;
  std::int64_t con_id = 0;
  std::string symbol, sec_type = "STK", contract_exchange = "SMART", currency = "USD", local_symbol,
                      trading_class;
  std::string time, account, venue = "ISLAND", side, shares, price, cum_qty, avg_price, order_ref;
  std::string commission, realized_pnl;
};

struct PushedOrder {
  enum class Send { Both, StatusFirst, OpenOnly, StatusOnly };
  std::chrono::milliseconds delay{0};
  Send send = Send::Both;
  OrderRecord order;
};

struct ContractDetailsRecord {
  std::string symbol;
  std::string sec_type = "STK";
  std::string last_trade_date;
  std::string strike = "0";
  std::string right;
  std::string exchange = "SMART";
  std::string currency = "USD";
  std::string local_symbol;  // defaults to the symbol
  std::string market_name;   // defaults to the trading class
  std::string trading_class;
  std::int64_t con_id = 0;
  std::string min_tick = "0.01";
  std::string md_size_multiplier = "1";
  std::string multiplier;
  std::string order_types =
      "ACTIVETIM,AD,ADJUST,ALERT,ALLOC,AVGCOST,BASKET,COND,DAY,GTC,GTD,IOC,LIT,LMT,MIT,MKT,MTL,"
      "NGCOMB,NONALGO,OCA,REL,SCALE,STP,STPLMT,TRAIL,WHATIF";
  std::string valid_exchanges = "SMART,AMEX,NYSE,CBOE,ARCA,ISLAND,IEX";
  std::int64_t price_magnifier = 1;
  std::int64_t under_con_id = 0;
  std::string long_name;
  std::string primary_exchange;
  std::string contract_month;
  std::string industry;
  std::string category;
  std::string subcategory;
  std::string time_zone_id = "US/Eastern";
  std::string trading_hours;
  std::string liquid_hours;
  std::string ev_rule;
  std::string ev_multiplier;
  std::vector<std::pair<std::string, std::string>> sec_ids;
  std::int64_t agg_group = 1;
  std::string under_symbol;
  std::string under_sec_type;
  std::string market_rule_ids;
  std::string real_expiration_date;
  std::string stock_type = "COMMON";
  std::string size_min_tick = "0.0001";
  std::string min_size = "0.0001";
  std::string size_increment = "0.0001";
  std::string suggested_size_increment = "100";
};

struct SymbolSample {
  std::int64_t con_id = 0;
  std::string symbol;
  std::string sec_type = "STK";
  std::string primary_exchange;
  std::string currency = "USD";
  std::vector<std::string> derivative_sec_types;
  std::string description;
  std::string issuer_id;
};

// What becomes of a placed order (order_outcome in the scenario file).
struct OrderOutcome {
  enum class Result {
    Working,   // openOrder + orderStatus with place_order_status
    Filled,    // working at once, then filled: execDetails, commissionReport, orderStatus and
               // openOrder Filled
    Rejected,  // error 201 with the reason, then openOrder and orderStatus Inactive
    Silent,    // nothing at all
  };
  Result result = Result::Working;
  std::chrono::milliseconds delay{0};  // before the answer (working, rejected) or the fill
  std::string reason = "Order rejected by the simulator";
  std::string fill_price;  // empty: the limit price, the quote, the position's cost, else 100
  // false: the order is reported by orderStatus (and execDetails) alone, as
  // gateways may report a fill, without any openOrder.
  bool open_order = true;
};

struct OrderOutcomes {
  OrderOutcome fallback;
  std::vector<std::pair<std::string, OrderOutcome>> by_symbol;  // symbols upper-cased
  std::vector<std::pair<std::string, OrderOutcome>>
      by_type;  // TWS order types: STP, STP LMT, TRAIL, LMT, MKT

  const OrderOutcome& for_symbol(std::string_view symbol) const;
  // The order type's entry when there is one, else the symbol's.
  const OrderOutcome& for_order(std::string_view symbol, std::string_view order_type) const;
};

// One instrument's top of book for reqMktData. Empty text: the tick is not
// sent; "-1" (null in the file): TWS's "no quote" for bid and ask.
struct MarketQuote {
  std::string symbol;
  std::int64_t con_id = 0;
  std::string sec_type = "STK";
  std::string currency = "USD";
  std::optional<bool> subscribed;  // live data permission; absent: MarketData::subscribed
  std::string bid, ask, last;
  std::string bid_size, ask_size, last_size, volume;
  std::string high, low, open, close;
  std::string last_timestamp;  // seconds since 1970; empty: the clock at the request
  std::string min_tick;        // empty: MarketData::min_tick
  // Prices the quote moves to, one point per step asked for (SIGUSR2,
  // Server::advance_quotes), so a test can cross a stop when it chooses.
  struct PathPoint {
    std::string bid, ask, last;  // empty: unchanged
  };
  std::vector<PathPoint> path;
};

struct MarketData {
  bool subscribed = true;
  std::string min_tick = "0.01";
  std::string bbo_exchange = "9c0001";
  std::int64_t snapshot_permissions = 3;
  std::vector<MarketQuote> quotes;
};

// Ticks to every streaming market-data request at a steady pace.
struct SteadyQuotes {
  std::chrono::milliseconds interval{0};  // 0: off
  double volatility = 0.0002;
  std::uint32_t seed = 1;
};

// A connectivity notice (1100, 1101, 1102, ...) sent with id -1 after startApi.
struct ConnectivityNotice {
  std::chrono::milliseconds delay{0};
  std::int64_t code = 0;
  std::string text;
};

struct FailureMode {
  enum class Mode {
    None,
    RefuseAfterAccept,      // close right after accept
    CloseDuringHandshake,   // read the client's handshake, close without answering
    CloseMidVersionAnswer,  // send part of the version answer, then close
    ClientIdInUse,          // answer startApi with error 326 and close
    CloseOnRequest,         // close when the named request arrives, unanswered
  };
  Mode mode = Mode::None;
  std::string request;           // for CloseOnRequest
  std::int64_t connections = 0;  // applies to the first N connections; 0 = all
};

struct Scenario {
  int server_version = kMaxServerVersion;
  std::string connection_time;  // empty: the local time at connect
  std::vector<std::string> managed_accounts{"DU1234567"};
  std::int64_t next_valid_id = 1;
  std::optional<std::int64_t> current_time;  // seconds since 1970; absent: the clock
  std::vector<Notice> farm_notices{
      {2104, "Market data farm connection is OK:usfarm"},
      {2106, "HMDS data farm connection is OK:ushmds"},
      {2158, "Sec-def data farm connection is OK:secdefil"},
  };
  std::vector<PositionRow> positions;
  std::vector<OrderRecord> open_orders;
  std::vector<ExecutionRecord> executions;  // kept from earlier in the day
  std::vector<AccountSummary> account_summary;
  // Accounts whose NetLiquidation and EquityWithLoanValue follow the market:
  // the equity at the starting quotes, by account.
  std::map<std::string, double> live_equity;
  std::chrono::milliseconds pnl_interval{1000};
  std::vector<PnlSeries> pnl;
  std::vector<PushedOrder> pushed_orders;
  std::vector<ContractDetailsRecord> contract_details;
  std::vector<SymbolSample> symbol_samples;
  FailureMode failure;
  std::string place_order_status = "Submitted";
  bool cancel_pending_first = false;
  // As TWS does: a cancel from another client id than the one that placed
  // the order finds no such order. Off: any connection may cancel any order.
  bool cancel_own_orders_only = false;
  // The gateway's "Master API client ID": with cancel_own_orders_only, a
  // connection with it may cancel the orders of every client id.
  std::optional<std::int64_t> master_client_id;
  std::vector<std::vector<std::string>> raw_after_start;
  std::size_t max_write_bytes = 0;  // 0: whole frames; else writes cut to this size
  // One frame per write, as TWS writes, instead of many frames per write.
  bool write_per_message = false;
  OrderOutcomes order_outcome;
  // modify_outcome: a modification (placeOrder of an open order's id) is
  // refused with error 201 and this reason, the order staying as it was.
  std::optional<std::string> modify_refusal;
  MarketData market_data;
  SteadyQuotes steady_quotes;
  std::vector<ConnectivityNotice> connectivity_notices;
  // How long a drop (SIGUSR1, Server::drop_connections) refuses new connections.
  std::chrono::milliseconds drop_duration{3000};
};

Result<Scenario> parse_scenario(std::string_view json_text);
Result<Scenario> load_scenario_file(const std::string& path);

// The failure names used in scenario files.
std::string_view failure_mode_name(FailureMode::Mode mode);

}  // namespace vexmoor::tws_sim
