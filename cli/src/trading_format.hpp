// The texts of the order commands: the preview shown before asking, and the
// outcome as a line or as a JSON document. Pure functions; server texts in
// the lines are made terminal-safe here.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexmoor/flatten.hpp"
#include "vexmoor/order_lookup.hpp"
#include "vexmoor/order_tracker.hpp"
#include "vexmoor/protection.hpp"
#include "vexmoor/records_json.hpp"
#include "vexmoor/trading.hpp"
#include "vexmoor/types.hpp"

namespace vexmoor::cli {

// "Paper" when the account is known to be a paper account, else "Live".
std::string_view paper_or_live(const std::optional<Account>& account);

// "BUY 10 AAPL LIMIT 150.25 GTC", "SELL 5 AAPL MARKET DAY", "SELL 10 AAPL
// STOP 185 GTC", "BUY 10 AAPL STOP_LIMIT stop 190 limit 190.5 DAY", "SELL 10
// AAPL TRAILING_STOP trail 0.5 GTC" (or "trail 1.5%").
std::string describe_request(const OrderRequest& order);

// One line each, ending in a line feed, naming everything that goes out. An
// order's protection follows its description: "..., stop-loss 185,
// take-profit 200, on account ...".
std::string order_preview(const OrderRequest& order, std::string_view account_id,
                          std::string_view paper_or_live);
std::string cancel_preview(const Order& order, std::string_view account_id,
                           std::string_view paper_or_live);
// `broker` decides what a whole close sends: without a close request of its
// own (IBKR), the opposite MARKET order.
std::string close_preview(const ClosePlan& plan, const BrokerCapabilities& broker,
                          std::string_view account_id, std::string_view paper_or_live);
// "Modify: order 143 (SELL 10 AAPL STOP 185 WORKING) to SELL 10 AAPL STOP
// 187.5 GTC on account ...".
std::string modify_preview(const Order& order, const OrderRequest& changed,
                           std::string_view account_id, std::string_view paper_or_live);
// "Replace: cancel order 700101 (SELL 25 STOP 115.5 WORKING), then place
// SELL 25 AAPL STOP 120 GTC on account ...": where the broker has no modify.
std::string replace_preview(const Order& order, const OrderRequest& replacement,
                            std::string_view account_id, std::string_view paper_or_live);
// A first line naming the account and how many requests go out, then one
// indented line per cancel and per close, in the order they are sent.
std::string flatten_preview(const FlattenPlan& plan, const BrokerCapabilities& broker,
                            std::string_view paper_or_live);

enum class SentKind { Order, Cancel, Close, Modify };

// What became of one order command.
struct OrderReport {
  SentKind sent = SentKind::Order;
  OrderOutcome outcome;
  bool accepted = false;
  std::string answer;                 // the broker's answer, or its refusal, as text
  std::optional<ClosePlan> close;     // close: what was planned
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
  // An order with protection: what became of it, and how long it was awaited.
  std::optional<ProtectionReport> protection = std::nullopt;
  std::chrono::milliseconds protection_wait{0};
  // Nothing reached the broker (a flatten's request that could not be sent): why.
  std::optional<std::string> not_sent = std::nullopt;
};

// Whether the report's protection, when there is one, did not fail: live,
// or waiting for its entry to fill.
bool protection_ok(const OrderReport& report);

// "Order 4711 WORKING", "Order 4711 REJECTED: <reason>", "Position AAPL
// reduced to 50", that nothing confirmed in time, that the connection was
// lost first, or that no answer came and the order may be live; ends in a
// line feed.
std::string outcome_text(const OrderReport& report);

// A protection's line, after the order's: "Protection live: stop-loss 185
// (order 143), take-profit 200 (order 144)", "Protection NOT confirmed: ...",
// or, while the entry rests, "Protection attached: ...; it starts when the
// entry fills". Empty without protection, or when the entry went nowhere.
std::string protection_text(const OrderReport& report);

// {"orderId", "status", "confirmed", "answer", "order"[, "reason"]
//  [, "position", "remaining"][, "answerLost"][, "connectionLost"]
//  [, "ref", "lookup"][, "protection"][, "notSent"]}, ending in a line feed.
// After a lookup, "status" is "UNKNOWN" when it could not be told and
// "NOT_PLACED" when the order is not on the account. "answer" is the
// broker's answer as a JSON value when the broker answered in JSON
// (DXtrade), else a string.
std::string outcome_json(const OrderReport& report);
// The same object, written into a larger document.
void write_outcome_json(JsonWriter& out, const OrderReport& report);

// A flatten's outcome: one line per request sent (as outcome_text says
// it, or why it could not be sent), then "Account X is flat." (within the
// scope: "has no pending orders.", "has no open positions.") or "Still open:
// ...".
std::string flatten_text(const FlattenPlan& plan, const std::vector<OrderReport>& reports,
                         const std::vector<std::string>& still_open);
// {"account", "flat", "cancels": [outcome...], "closes": [outcome...],
//  "stillOpen": [...]}, each outcome as outcome_json's object, ending in a
//  line feed.
std::string flatten_json(const FlattenPlan& plan, const std::vector<OrderReport>& reports,
                         const std::vector<std::string>& still_open);

}  // namespace vexmoor::cli
