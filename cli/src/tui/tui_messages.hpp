// What reaches the trading screen's update function (messages) and what it
// asks the outside to do (commands). Commands that talk to the broker run
// off the drawing path; their results come back as messages.
#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "tui/key_names.hpp"
#include "vexmoor/error.hpp"
#include "vexmoor/flatten.hpp"
#include "vexmoor/supervisor.hpp"
#include "vexmoor/trading.hpp"
#include "vexmoor/types.hpp"

namespace vexmoor::cli::tui {

// --- commands -------------------------------------------------------------

// Looks up what the order needs before it can be shown for confirmation
// (DXtrade: the instrument id; an unknown symbol fails here).
struct PrepareOrder {
  int id = 0;
  OrderRequest request;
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
struct SendOrder {
  int id = 0;
  std::string account_id;
  OrderRequest request;
};
struct SendCancel {
  int id = 0;
  std::string account_id;
  Order order;
};
struct SendClose {
  int id = 0;
  std::string account_id;
  ClosePlan plan;
};
// The change of `order` to `request`, where the broker has a modify.
struct SendModify {
  int id = 0;
  std::string account_id;
  Order order;
  OrderRequest request;
};
// Where it has none: `order` cancelled, then `request` placed, only once
// the cancel was answered (DXtrade's stops moved by hotkey). The symbol is
// looked up first; nothing is sent when that fails.
struct SendReplace {
  int id = 0;         // the cancel's
  int order_id = 0;   // the new order's
  std::string account_id;
  Order order;
  OrderRequest request;
};
// Every request of the plan, each once: cancels, then closes.
struct SendFlatten {
  int id = 0;
  FlattenPlan plan;
  std::vector<Order> known_orders;
};
struct RunSearch {
  int id = 0;
  std::string text;
};
struct SubscribeQuotes {
  std::vector<std::string> symbols;
};

using Command = std::variant<PrepareOrder, PrepareClose, SendOrder, SendCancel, SendClose, SendModify, SendReplace,
                             SendFlatten, RunSearch, SubscribeQuotes>;

// --- messages -------------------------------------------------------------

struct KeyPressed {
  Key key;
};
// Time passes: ages and follow-up deadlines move on.
struct Tick {};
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
  int id = 0;
  bool sent = false;
  Result<OrderAck> answer;
};
// A replace's answers: the cancel's, then the new order's when it was
// sent (it is not when the cancel failed or the lookup did).
struct ReplaceAnswered {
  int id = 0;
  int order_id = 0;
  bool sent = false;  // anything at all went out
  Result<OrderAck> cancel;
  std::optional<Result<OrderAck>> placed;
  OrderRequest request;  // as it went out (with its instrument id)
};
// A flatten's requests, as sent, each with its tracker fed its answer.
struct FlattenAnswered {
  int id = 0;
  bool sent = false;  // false: nothing went out (no session, another account)
  std::string not_sent;
  std::vector<FlattenStep> steps;
};
struct SearchAnswered {
  int id = 0;
  Result<std::vector<SymbolSuggest>> hits;
};
struct QuotesSubscribed {
  std::vector<std::string> symbols;
  Result<void> result;
};
// A line some library wrote to standard error during the session.
struct CapturedLine {
  std::string text;
};

using Message = std::variant<KeyPressed, Tick, Resized, SupervisorItem, OrderPrepared, ClosePrepared, ActionAnswered,
                             ReplaceAnswered, FlattenAnswered, SearchAnswered, QuotesSubscribed, CapturedLine>;

}  // namespace vexmoor::cli::tui
