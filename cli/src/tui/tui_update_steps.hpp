// The steps of update(), one file per kind of input: keys while browsing
// and confirming (tui_browse.cpp), the order ticket and the search
// (tui_forms.cpp), and what comes from the broker (tui_update.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/tui_messages.hpp"
#include "tui/tui_model.hpp"

namespace vexmoor::cli::tui {

struct Step {
  Model& model;
  std::int64_t now_ms;
  std::vector<Command>& commands;

  void log(LogEntry::Level level, std::string_view text) const;
  void info(std::string_view text) const { log(LogEntry::Level::Info, text); }
  void error(std::string_view text) const { log(LogEntry::Level::Error, text); }
  int next_id() const { return model.next_request_id++; }
};

void on_browsing_key(const Step& step, const Key& key);
void on_confirmation_key(const Step& step, const Key& key);
void on_ticket_key(const Step& step, const Key& key);
void on_search_key(const Step& step, const Key& key);

// The account orders may go to (the one checked at connect), or why none may
// be sent now; the refusal is logged.
std::optional<std::string> account_for_orders(const Step& step);

// Why `request` may not go out as the screen knows the broker and the
// market: its own figures, a type the broker does not offer, a stop or a
// protection on the wrong side of a fresh quote. Absent when it may.
std::optional<std::string> market_refusal(const Step& step, const OrderRequest& request);

// Starts looking up what `request` needs; the confirmation follows.
void prepare_order(const Step& step, OrderRequest request);

// The answers of a cancel-and-replace and of a flatten (tui_update_orders.cpp):
// the requests they sent are followed like any other.
void on_replace_answer(const Step& step, ReplaceAnswered& answered);
void on_flatten_answer(const Step& step, FlattenAnswered& answered);
// An action that ended: if it was a flatten's, what it left open is noted;
// once the flatten's last action ended, the log says whether the account
// is flat.
void note_flatten_action_ended(const Step& step, const TrackedAction& action);
void say_whether_flat(const Step& step);
// Hands `answer` to the action `id` follows, as sent under the journal's
// reference `ref`; false when no action has that id.
bool answer_action(const Step& step, int id, const Result<OrderAck>& answer,
                   const std::string& ref);

// The added symbol goes on the watchlist, selected, and its quotes are asked for.
void add_to_watchlist(const Step& step, const std::string& symbol);

// Asks for quotes of watchlist symbols not yet asked for.
void subscribe_new_symbols(const Step& step);

// The fills (tui_fills.cpp): at a fresh state, on an Orders event (before
// the state applies it), and the worker's answer.
void fills_on_fresh_state(const Step& step);
void fills_on_orders(const Step& step, const event::Orders& orders);
void on_fills_fetched(const Step& step, FillsFetched& fetched);

// The closes on their way (tui_closes.cpp). A confirmed close is on its way
// from the moment it is sent until the positions show what it did (or,
// after its outcome, kFollowMs pass); refused, it is no longer.
void note_close_sent(Model& model, const SendClose& close);
// The name of the close on its way that `target` (a position code or a
// symbol) names; absent when there is none.
std::optional<std::string> close_in_flight(const Model& model, std::string_view target);
// Its action stopped being followed.
void close_action_ended(const Step& step, const TrackedAction& action);
// Lets go of the closes whose effect the positions show.
void settle_closes(const Step& step);

// The risk rules (tui_risk.cpp): the day's figures asked for once a tick
// where rules apply to the current account, and the answer kept for the
// header.
void observe_risk(const Step& step);
void on_risk_observed(const Step& step, RiskObserved& observed);

// Asks the broker for the account's positions at once, once per update,
// where its stream would bring them only with its next poll.
void refresh_positions(const Step& step);

}  // namespace vexmoor::cli::tui
