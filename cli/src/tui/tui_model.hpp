// Everything the trading screen shows and remembers: the account's state as
// the stream keeps it, the connection, and the view (focus, selections, log,
// forms, actions in flight). Changed only by update().
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "tui/key_table.hpp"
#include "tui/tui_messages.hpp"
#include "vexmoor/config.hpp"
#include "vexmoor/fills.hpp"
#include "vexmoor/order_tracker.hpp"
#include "vexmoor/protection.hpp"
#include "vexmoor/state.hpp"
#include "vexmoor/supervisor.hpp"
#include "vexmoor/types.hpp"

namespace vexmoor::cli::tui {

enum class PaneId { Watchlist, Positions, Orders, Fills, Log };
inline constexpr int kPaneCount = 5;

struct LogEntry {
  enum class Level { Info, Good, Error };
  std::int64_t time_ms = 0;  // epoch milliseconds
  Level level = Level::Info;
  std::string text;  // terminal-safe, one line

  friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

// The order ticket of `b` / `s`.
struct TicketForm {
  enum class Field { Side, Quantity, Type, Price, TimeInForce, Stop, Trail, StopLoss, TakeProfit };
  std::string symbol;
  bool buy = true;
  std::string quantity = "1";
  OrderType type = OrderType::Limit;
  std::vector<OrderType> types;  // those the broker offers, in the order Left/Right step through
  std::string price;             // the limit, prefilled from the quote
  std::string stop;
  std::string trail;        // a trailing stop's distance, a price
  std::string stop_loss;    // optional
  std::string take_profit;  // optional
  std::string time_in_force = "DAY";
  Field field = Field::Quantity;
  std::string error;  // why Enter was refused, shown in the form
};

// The symbol search of `/`: typing, then a list of hits to pick from.
struct SearchForm {
  std::string text;
  std::optional<int> request_id;  // a search under way
  std::string searched;           // the text the hits belong to
  std::vector<SymbolSuggest> hits;
  std::size_t selected = 0;
  std::string error;
};

// An order or close being looked up before it can be confirmed.
struct Preparing {
  int id = 0;
  std::string what;  // "order", "close"
};

// One line asking whether to send `command`; `y` sends, anything else not.
struct Confirmation {
  std::string prompt;  // exactly what will be sent
  Command command;
};

struct Browsing {};

using Mode = std::variant<Browsing, TicketForm, SearchForm, Preparing, Confirmation>;

// An order, cancel, modify or close that was sent, followed to its outcome.
struct TrackedAction {
  enum class Kind { Order, Cancel, Close, Modify };
  TrackedAction(int action_id, Kind action_kind, std::optional<ClosePlan> close_plan,
                OrderTracker order_tracker)
      : id(action_id),
        kind(action_kind),
        plan(std::move(close_plan)),
        tracker(std::move(order_tracker)) {}

  int id = 0;
  Kind kind = Kind::Order;
  std::optional<ClosePlan> plan;  // a close
  OrderTracker tracker;
  OrderState shown = OrderState::NotConfirmed;  // the state last logged
  bool answered = false;
  std::int64_t give_up_ms = 0;     // after the answer: stop following then
  std::int64_t reason_due_ms = 0;  // a rejection waits this long for its reason
  std::string ref;                 // its reference in the order journal
  std::string preview;             // as confirmed
  std::string symbol;
  std::string open_item;  // a flatten's request: what stays open if it fails
  // An order with a stop-loss or take-profit: followed until they work on
  // the book once the entry filled, and said once.
  std::optional<ProtectionTracker> protection = std::nullopt;
  bool protection_said = false;
};

// An order whose outcome is unknown: shown in the orders pane until an order
// with its reference appears.
struct UnknownOrder {
  std::string ref;
  std::string preview;
  std::string symbol;
};

// A close that was sent, until the positions show what it did: another
// close of the position planned from the quantity before would close too
// much, so none is prepared meanwhile.
struct CloseInFlight {
  int action_id = 0;  // its TrackedAction while followed
  std::string name;   // the plan's: the symbol, else the position code
  std::string position_code;
  std::string symbol;
  double quantity_before = 0.0;
  // Once its action ended accepted: given up then if the positions never
  // showed it. Zero while the action is followed.
  std::int64_t until_ms = 0;
};

struct ConnectionView {
  std::optional<ConnectionState> state;  // our own connection; absent before the first item
  // The broker's own connectivity from its latest notice, until a fresh state.
  std::optional<ConnectionState> broker;
  std::optional<std::string> ended;  // the session's final error
  std::optional<std::int64_t> last_event_ms;
};

// Today's fills, and how they are kept current: fetched from the broker at
// each fresh state and again when an order shows a new fill, or taken from
// the stream's filled orders where the broker has no other source
// (BrokerCapabilities::fills_from_stream_orders).
struct FillsView {
  FillBook book;
  std::int64_t since_ms = 0;                  // the local midnight of the day shown
  std::optional<int> request;                 // a fetch under way
  bool again = false;                         // an order filled meanwhile: fetch once more
  std::map<std::string, double> filled_seen;  // order identity to the filled quantity last seen
  bool failure_logged = false;
};

// A flatten being followed: its requests' actions still open, and what it
// did not get done; when the last action ends, the log says whether the
// account is flat.
struct FlattenFollow {
  std::string account_id;
  std::vector<int> action_ids;
  std::vector<std::string> still_open;  // "order 143", "position AAPL 100"
};

struct Model {
  AppState state;
  ConnectionView connection;
  KeyTable keys;
  BrokerType broker = BrokerType::DxTrade;        // as configured
  BrokerCapabilities capabilities;                // of the current session
  std::optional<std::string> configured_account;  // account.id: nothing is traded on another

  PaneId focus = PaneId::Watchlist;
  // Selections by identity, so that a list changing under them keeps them:
  // watchlist by symbol, positions by code (else symbol), orders by id.
  std::map<PaneId, std::string> selected;
  std::size_t log_scroll = 0;  // entries scrolled back from the newest

  std::vector<std::string> added_symbols;      // by `/`, in order
  std::set<std::string> subscribed;            // symbols asked for quotes
  std::map<std::string, double> start_prices;  // first price seen per symbol
  // When each symbol's quote last arrived (the clock of update's now_ms).
  std::map<std::string, std::int64_t> quote_received_ms;
  std::deque<LogEntry> log;  // newest last

  // Below the smallest size the screen shows only a request to enlarge it,
  // and no key but quitting or Esc acts: nothing is sent unseen.
  bool too_small = false;

  FillsView fills;

  Mode mode = Browsing{};
  // Configuration problems (ignored hotkeys), shown over the footer's keys
  // from the start until `notice_until_ms`: the log's first lines soon
  // scroll out of sight.
  std::vector<std::string> notice;
  std::int64_t notice_until_ms = 0;
  std::vector<TrackedAction> actions;
  std::optional<FlattenFollow> flatten_follow;
  std::vector<UnknownOrder> unknown_orders;
  std::vector<CloseInFlight> closes_in_flight;
  // The configuration's [risk] tables, and the day's figures of the
  // current account when its rules were last looked at (the header).
  std::vector<RiskConfig> risk_rules;
  std::optional<RiskObserved> risk;
  int next_request_id = 1;
  bool quit = false;
};

// The smallest terminal the screen is laid out for.
inline constexpr std::size_t kMinWidth = 80;
inline constexpr std::size_t kMinHeight = 24;

// How long the configuration's problems stay in the footer.
inline constexpr std::int64_t kStartNoticeMs = 8000;

// How many log entries are kept.
inline constexpr std::size_t kLogKept = 500;
// How long an order, cancel or close is followed after the broker's answer
// for an outcome that is still open; the panes show it afterwards.
inline constexpr std::int64_t kFollowMs = 30000;
// How long a rejection waits for the broker's reason before it is logged.
inline constexpr std::int64_t kReasonGraceMs = 1500;

}  // namespace vexmoor::cli::tui
