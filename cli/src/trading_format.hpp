// The texts of the order commands: the preview shown before asking, and the
// outcome as a line or as a JSON document. Pure functions; server texts in
// the lines are made terminal-safe here.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "vexmoor/order_lookup.hpp"
#include "vexmoor/order_tracker.hpp"
#include "vexmoor/trading.hpp"
#include "vexmoor/types.hpp"

namespace vexmoor::cli {

// "Paper" when the account is known to be a paper account, else "Live".
std::string_view paper_or_live(const std::optional<Account>& account);

// "BUY 10 AAPL LIMIT 150.25 GTC", "SELL 5 AAPL MARKET DAY".
std::string describe_request(const OrderRequest& order);

// One line each, ending in a line feed, naming everything that goes out.
std::string order_preview(const OrderRequest& order, std::string_view account_id, std::string_view paper_or_live);
std::string cancel_preview(const Order& order, std::string_view account_id, std::string_view paper_or_live);
// `broker` decides what a whole close sends: without a close request of its
// own (IBKR), the opposite MARKET order.
std::string close_preview(const ClosePlan& plan, const BrokerCapabilities& broker, std::string_view account_id,
                          std::string_view paper_or_live);

enum class SentKind { Order, Cancel, Close };

// What became of one order command.
struct OrderReport {
  SentKind sent = SentKind::Order;
  OrderOutcome outcome;
  bool accepted = false;
  std::string answer;              // the broker's answer, or its refusal, as text
  std::optional<ClosePlan> close;  // close: what was planned
  std::chrono::milliseconds wait{0};  // how long the outcome was awaited
  // The request may have reached the broker but its answer was lost.
  bool answer_lost = false;
  // The stream ended while the outcome was followed, after `waited`.
  bool connection_lost = false;
  std::chrono::milliseconds waited{0};
  // When nothing settled it and nothing named the order: what looking the
  // order up by its reference found (outcome.order when found).
  struct Lookup {
    OrderLookup::Verdict verdict = OrderLookup::Verdict::Unknown;
    std::string ref;
  };
  std::optional<Lookup> lookup;
  // `answer` is the broker's own (DXtrade's body); else the adapter's
  // account of what it sent, or a failure's text.
  bool answer_from_broker = false;
};

// "Order 4711 WORKING", "Order 4711 REJECTED: <reason>", "Position AAPL
// reduced to 50", that nothing confirmed in time, that the connection was
// lost first, or that no answer came and the order may be live; ends in a
// line feed.
std::string outcome_text(const OrderReport& report);

// {"orderId", "status", "confirmed", "answer", "order"[, "reason"]
//  [, "position", "remaining"][, "answerLost"][, "connectionLost"]
//  [, "ref", "lookup"]}, ending in a line feed. After a lookup, "status" is
// "UNKNOWN" when it could not be told and "NOT_PLACED" when the order is
// not on the account. "answer" is the broker's answer as a JSON value when
// the broker answered in JSON (DXtrade), else a string.
std::string outcome_json(const OrderReport& report);

}  // namespace vexmoor::cli
