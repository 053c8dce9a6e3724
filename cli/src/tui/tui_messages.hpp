// What reaches the trading screen's update function (messages) and what it
// asks the outside to do (commands). Commands that talk to the broker run
// off the drawing path; their results come back as messages.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tui/key_names.hpp"
#include "vexmoor/error.hpp"
#include "vexmoor/fills.hpp"
#include "vexmoor/flatten.hpp"
#include "vexmoor/journal.hpp"
#include "vexmoor/risk_state.hpp"
#include "vexmoor/supervisor.hpp"
#include "vexmoor/trading.hpp"
#include "vexmoor/types.hpp"

namespace vexmoor::cli::tui {

// --- commands -------------------------------------------------------------

// Looks up what the order needs before it can be shown for confirmation
// (prepare_order_request: DXtrade's instrument id, IBKR's form of the
// symbol, the quantity step; an unknown symbol fails here).
struct PrepareOrder {
  int id = 0;
  OrderRequest request;
  // The account as the screen shows it, for the risk rules' check.
  RiskView risk_view{};
};
// Plans the close of `target` (a position code or a symbol) in `account_id`,
// with the instrument's quantity steps when the broker knows them.
struct PrepareClose {
  int id = 0;
  std::string account_id;
  std::string target;
  bool half = false;
  std::vector<Position> positions;
  std::vector<Instrument> instruments;  // symbols of positions that carry none
};
// Sent only after the user confirmed exactly this. `account_id` is the
// account the confirmation named: if the handle would trade on another one,
// nothing is sent.
// The three that send: the worker writes each to the order journal, with
// the confirmation's text, before it goes out.
struct SendOrder {
  int id = 0;
  std::string account_id;
  OrderRequest request;
  std::string preview;  // as confirmed
  // The account's position in the symbol when it was confirmed, for the
  // journal: a lookup tells a filled order from one never placed by it.
  double position_before = 0.0;
  // The account when it was confirmed, which the risk rules judge it by.
  RiskView risk_view{};
};
struct SendCancel {
  int id = 0;
  std::string account_id;
  Order order;
  std::string preview;
};
struct SendClose {
  int id = 0;
  std::string account_id;
  ClosePlan plan;
  std::string preview;
};
// What became of a request the journal holds.
struct RecordOutcome {
  JournalOutcome line;
};
// The change of `order` to `request`, where the broker has a modify.
struct SendModify {
  int id = 0;
  std::string account_id;
  Order order;
  OrderRequest request;
  std::string preview;  // as confirmed
  RiskView risk_view{};
};
// Where it has none: `order` cancelled, then `request` placed, only once
// the cancel was answered (DXtrade's stops moved by hotkey). The symbol is
// looked up first; nothing is sent when that fails.
struct SendReplace {
  int id = 0;        // the cancel's
  int order_id = 0;  // the new order's
  std::string account_id;
  Order order;
  OrderRequest request;
  std::string preview;  // as confirmed
  // The account's position in the symbol when it was confirmed (the
  // journal's, as for SendOrder).
  double position_before = 0.0;
  RiskView risk_view{};
};
// Every request of the plan, each once: cancels, then closes.
struct SendFlatten {
  int id = 0;
  FlattenPlan plan;
  std::vector<Order> known_orders;
  std::string paper_or_live;  // for the journal's lines, as the previews say it
};
struct RunSearch {
  int id = 0;
  std::string text;
};
struct SubscribeQuotes {
  std::vector<std::string> symbols;
};
struct FetchFills {
  int id = 0;
  FillQuery query;
};
// Asks the broker for the positions of `account_id` at once, after an
// order, cancel or close was confirmed, where the stream would bring them
// only with its next poll (capabilities().positions_on_request).
struct RefreshPositions {
  std::string account_id;
};

// Takes the account's equity into the day's risk figures (start, high, a
// lock when a day limit is reached) and tells the day, for the header.
struct ObserveRisk {
  std::string account_id;
  RiskView view;
};

using Command = std::variant<PrepareOrder, PrepareClose, SendOrder, SendCancel, SendClose,
                             SendModify, SendReplace, SendFlatten, RunSearch, SubscribeQuotes,
                             RecordOutcome, FetchFills, RefreshPositions, ObserveRisk>;

// --- messages -------------------------------------------------------------

struct KeyPressed {
  Key key;
};
// Time passes: ages and follow-up deadlines move on.
struct Tick {};
// The screen is told to go (a signal): as quitting does.
struct Stopping {};
// The terminal's size, at start and after every change.
struct Resized {
  std::size_t width = 0;
  std::size_t height = 0;
};
struct OrderPrepared {
  int id = 0;
  Result<OrderRequest> request;
};
struct ClosePrepared {
  int id = 0;
  Result<ClosePlan> plan;
};
// The broker's answer to an order, cancel or close. `sent` false: it failed
// before anything went out (no session, another account).
struct ActionAnswered {
  ActionAnswered(int action_id, bool was_sent, Result<OrderAck> broker_answer,
                 std::string journal_ref = {})
      : id(action_id),
        sent(was_sent),
        answer(std::move(broker_answer)),
        ref(std::move(journal_ref)) {}

  int id = 0;
  bool sent = false;
  Result<OrderAck> answer;
  std::string ref;  // the journal's reference of what was sent
};
// A replace's answers: the cancel's, then the new order's when it was
// sent (it is not when the cancel failed or the lookup did).
struct ReplaceAnswered {
  int id = 0;
  int order_id = 0;
  bool sent = false;  // anything at all went out
  Result<OrderAck> cancel;
  std::optional<Result<OrderAck>> placed;
  OrderRequest request;    // as it went out (with its instrument id)
  std::string cancel_ref;  // the journal's references of the two
  std::string order_ref;
};
// A flatten's requests, as sent, each with its tracker fed its answer.
struct FlattenAnswered {
  int id = 0;
  bool sent = false;  // false: nothing went out (no session, another account)
  std::string not_sent;
  std::vector<FlattenStep> steps;
  std::string account_id;  // the account flattened
};
struct SearchAnswered {
  int id = 0;
  Result<std::vector<SymbolSuggest>> hits;
};
struct QuotesSubscribed {
  std::vector<std::string> symbols;
  Result<void> result;
};
// The journal took an outcome, or why it did not.
struct OutcomeRecorded {
  std::optional<Error> failure;
};
// The whole position list of `account_id`, as the broker answered it.
struct PositionsRefreshed {
  std::string account_id;
  Result<std::vector<Position>> positions;
};
// A line some library wrote to standard error during the session.
struct CapturedLine {
  std::string text;
};
struct FillsFetched {
  int id = 0;
  Result<FillReport> report;
};

// The day's risk figures of `account_id` as they now stand.
struct RiskObserved {
  std::string account_id;
  Result<RiskStatus> status;
};

using Message = std::variant<KeyPressed, Tick, Resized, SupervisorItem, OrderPrepared,
                             ClosePrepared, ActionAnswered, ReplaceAnswered, FlattenAnswered,
                             SearchAnswered, QuotesSubscribed, PositionsRefreshed, CapturedLine,
                             OutcomeRecorded, FillsFetched, Stopping, RiskObserved>;

}  // namespace vexmoor::cli::tui
