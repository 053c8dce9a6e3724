// update(): what arrives from the broker, the session and the worker.
#include "tui/tui_update.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "order_run.hpp"
#include "overloaded.hpp"
#include "status_text.hpp"
#include "trading_format.hpp"
#include "tui/quote_age.hpp"
#include "tui/tui_lists.hpp"
#include "tui/tui_update_steps.hpp"
#include "vexmoor/account_choice.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli::tui {
namespace {

// Strips line ends at the back only; a line feed inside the text stays, and add_log later cuts the
// entry there.
std::string without_line_feed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// --- orders followed to their outcome ------------------------------------

SentKind sent_kind(TrackedAction::Kind kind) {
  switch (kind) {
    case TrackedAction::Kind::Order:
      return SentKind::Order;
    case TrackedAction::Kind::Cancel:
      return SentKind::Cancel;
    case TrackedAction::Kind::Close:
      return SentKind::Close;
    case TrackedAction::Kind::Modify:
      return SentKind::Modify;
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new kind is left out.
  return SentKind::Order;
}

// Judges by the state already shown, not the tracker's latest, so settle_actions cannot drop an
// action before its outcome is logged. A reduced position may still go on to close, so it counts
// as final only once the tracker has settled. Working and pending orders stay until their wait
// ends.
bool is_final(const TrackedAction& action) {
  switch (action.shown) {
    case OrderState::Filled:
    case OrderState::Cancelled:
    case OrderState::Rejected:
    case OrderState::PositionClosed:
      return true;
    case OrderState::PositionReduced:
      return action.tracker.settled();
    default:
      return false;
  }
}

LogEntry::Level level_of(const TrackedAction& action, OrderState state) {
  // A cancelled order is good news only if cancelling was what the user asked for; for other
  // requests it is plain information.
  if (state == OrderState::Rejected) return LogEntry::Level::Error;
  if (state == OrderState::Cancelled && action.kind != TrackedAction::Kind::Cancel)
    return LogEntry::Level::Info;
  return LogEntry::Level::Good;
}

// Logs the outcome when it changed; a rejection waits a moment for the
// broker's reason, which often comes in a message of its own.
void report_progress(const Step& step, TrackedAction& action) {
  const OrderOutcome& outcome = action.tracker.outcome();
  // NotConfirmed means nothing is known yet. Comparing with the shown state keeps one outcome from
  // being logged again on each message.
  if (outcome.state == action.shown || outcome.state == OrderState::NotConfirmed) return;
  if (outcome.state == OrderState::Rejected && outcome.reason.empty()) {
    // Zero marks a deadline not yet set, so the wait runs from the first sight of the rejection
    // and later messages do not extend it. A reason that arrives meanwhile skips this block and is
    // logged at once; otherwise the first message after the deadline, such as a tick, logs the
    // rejection without one.
    if (action.reason_due_ms == 0) action.reason_due_ms = step.now_ms + kReasonGraceMs;
    if (step.now_ms < action.reason_due_ms) return;
  }
  OrderReport report;
  report.sent = sent_kind(action.kind);
  report.outcome = outcome;
  report.accepted = action.tracker.accepted();
  report.close = action.plan;
  step.log(level_of(action, outcome.state), without_line_feed(outcome_text(report)));
  // Set after the log line, as level_of and outcome_text have to see the new state while shown
  // still marks the old one as the last reported.
  action.shown = outcome.state;
  // Any outcome but a rejection may have changed the positions, so they are asked for rather than
  // waited for.
  if (outcome.state != OrderState::Rejected) refresh_positions(step);
}

// The journal's outcome line of a request the screen followed.
void record(const Step& step, const std::string& ref, std::string outcome,
            const OrderOutcome& known, std::string how) {
  // An empty reference means there is nothing to write, or that it is written already:
  // answer_action and record_unsettled clear it to prevent a second line.
  if (ref.empty()) return;
  // The write itself is left to whoever runs the commands; a failure comes back to update() as
  // OutcomeRecorded.
  step.commands.push_back(RecordOutcome{JournalOutcome{
      step.now_ms, ref, std::move(outcome), known.order_id, known.reason, std::move(how)}});
}

// Ends an action whose wait is over, in one of three ways: a state already shown is written down
// without a message, a lost answer becomes unknown, and an answered request that never showed an
// outcome becomes not_confirmed.
void give_up(const Step& step, const TrackedAction& action) {
  // Typically an order that is resting: Working has been logged but is not final, so it is the
  // state the journal gets.
  if (action.shown != OrderState::NotConfirmed) {
    record(step, action.ref, std::string(journal_outcome_name(action.shown)),
           action.tracker.outcome(), "stream");
    return;
  }
  if (action.tracker.answer_lost()) {
    record(step, action.ref, "unknown", action.tracker.outcome(), "stream");
    // Only a new order can be recognised later by its reference, which resolve_unknown_orders
    // looks for. The other kinds act on something that exists already, so they get a message and
    // no row in the orders pane.
    if (action.kind == TrackedAction::Kind::Order) {
      // Shown until an order with its reference appears.
      step.model.unknown_orders.push_back({action.ref, action.preview, action.symbol});
      step.error(fmt::format(
          "Outcome UNKNOWN: the broker did not answer; the order ({}) stays in the orders pane "
          "until it shows; vexmoor-cli reconcile looks it up",
          action.preview));
      return;
    }
    step.error(fmt::format(
        "Outcome UNKNOWN: the broker did not answer ({}); vexmoor-cli reconcile looks it up",
        action.preview));
    return;
  }
  // The platform did answer here, but no outcome followed in time. The message depends on the kind
  // because a different pane shows the truth for each.
  record(step, action.ref, "not_confirmed", action.tracker.outcome(), "stream");
  switch (action.kind) {
    case TrackedAction::Kind::Order:
      step.error(fmt::format(
          "Order not confirmed within {} s; the orders pane shows whether it was placed",
          kFollowMs / 1000));
      return;
    case TrackedAction::Kind::Cancel:
      step.error(
          fmt::format("Cancel not confirmed within {} s; the orders pane shows the order's state",
                      kFollowMs / 1000));
      return;
    case TrackedAction::Kind::Close:
      step.error(
          fmt::format("Close not confirmed within {} s; the positions pane shows the position",
                      kFollowMs / 1000));
      return;
    case TrackedAction::Kind::Modify:
      step.error(
          fmt::format("Modify not confirmed within {} s; the orders pane shows the order's state",
                      kFollowMs / 1000));
      return;
  }
}

// An entry's protection, said once: when it works (or failed), when the
// entry rests with it attached, or when the wait is over.
void report_protection(const Step& step, TrackedAction& action) {
  if (!action.protection || action.protection_said) return;
  const OrderOutcome& entry = action.tracker.outcome();
  // Passed on each round, before the checks below ask whether the protection has settled, so that
  // they judge by the entry's latest state.
  action.protection->on_entry(entry);
  const bool gone = entry.state == OrderState::Rejected || entry.state == OrderState::Cancelled;
  // Without an answer there is no deadline yet, because answer_action sets give_up_ms together
  // with answered.
  const bool waited = action.answered && step.now_ms >= action.give_up_ms;
  if (gone) {
    action.protection_said = true;  // the entry's own line says it
    return;
  }
  // Once the entry's own outcome is known: a market order working on its
  // way to the fill is not an entry resting with its protection attached.
  const bool on_the_book = entry.state == OrderState::Filled ||
                           entry.state == OrderState::Working || entry.state == OrderState::Pending;
  // The entry must be on the book, with both trackers settled, unless the wait has run out; then
  // whatever is known is reported.
  if (!(on_the_book && action.tracker.settled() && action.protection->settled()) && !waited) return;
  OrderReport report;
  report.outcome = entry;
  report.protection = action.protection->report();
  report.protection_wait = std::chrono::milliseconds(kFollowMs);
  const std::string text = without_line_feed(protection_text(report));
  // Set before the check for empty text, so that a report with nothing to say also counts as said
  // and lets settle_actions drop the action.
  action.protection_said = true;
  if (text.empty()) return;
  const ProtectionReport& protection = *report.protection;
  // Protection that is live logs as good, protection that is not live but still in order as
  // information, and the rest as an error.
  step.log(protection.live()       ? LogEntry::Level::Good
           : protection_ok(report) ? LogEntry::Level::Info
                                   : LogEntry::Level::Error,
           text);
}

// The screen goes while requests are still followed: what is known of each
// is written down (interrupted when nothing is yet), so that reconcile
// knows which ones to look up.
void record_unsettled(const Step& step) {
  for (TrackedAction& action : step.model.actions) {
    // answer_action sets the reference together with answered, so an unanswered action is passed
    // over here.
    if (!action.answered) continue;
    const std::string outcome = action.shown == OrderState::NotConfirmed
                                    ? "interrupted"
                                    : std::string(journal_outcome_name(action.shown));
    record(step, action.ref, outcome, action.tracker.outcome(), "stream");
    // record() ignores an empty reference, so a later settle_actions cannot write a second line
    // for the same request.
    action.ref.clear();
  }
}

// Runs after each message, ticks included. Everything is reported before anything is removed, so
// an action that becomes final in this round is still logged.
void settle_actions(const Step& step) {
  auto& actions = step.model.actions;
  for (TrackedAction& action : actions) {
    report_progress(step, action);
    report_protection(step, action);
  }
  std::erase_if(actions, [&](const TrackedAction& action) {
    // A filled entry stays while its protection is undecided. When the wait runs out,
    // report_protection has its say earlier in the same round, so the entry still leaves by this
    // branch with its real outcome and not through give_up.
    if (is_final(action) && (!action.protection || action.protection_said)) {
      record(step, action.ref, std::string(journal_outcome_name(action.shown)),
             action.tracker.outcome(), "stream");
      // Runs while erase_if is walking the actions, so nothing called from here may add to or
      // remove from that list.
      close_action_ended(step, action);
      note_flatten_action_ended(step, action);
      return true;
    }
    if (action.answered && step.now_ms >= action.give_up_ms) {
      give_up(step, action);
      close_action_ended(step, action);
      note_flatten_action_ended(step, action);
      return true;
    }
    return false;
  });
  // These two come after the removal, so they see just the actions still being followed.
  say_whether_flat(step);
  settle_closes(step);
}

// Only updates the trackers. Log lines and journal entries come from settle_actions at the end of
// the same update.
void feed_actions(const Step& step, const BrokerEvent& event) {
  for (TrackedAction& action : step.model.actions) {
    action.tracker.on_event(event);
    if (action.protection) action.protection->on_event(event);
  }
}

void on_answer(const Step& step, ActionAnswered& answered) {
  // When the request went out, even a failed answer needs the careful handling in answer_action.
  // Past this block nothing was sent, so the action can be dropped without following it and
  // without a journal line.
  if (answered.sent) {
    answer_action(step, answered.id, answered.answer, answered.ref);
    return;
  }
  auto& actions = step.model.actions;
  const auto found = std::find_if(actions.begin(), actions.end(), [&](const TrackedAction& action) {
    return action.id == answered.id;
  });
  if (found == actions.end()) return;
  step.error(fmt::format("Nothing sent: {}", answered.answer.error().text()));
  // Has to come before the erase, which ends the life of the action that found points to.
  close_action_ended(step, *found);
  actions.erase(found);
}

// --- the session -----------------------------------------------------------

std::optional<double> price_of(const PriceQuote& quote) {
  // The same rule as price_now in the tables, so a symbol whose only quote so far set its start
  // price shows a change of zero.
  if (quote.last) return quote.last;
  if (quote.bid && quote.ask) return (*quote.bid + *quote.ask) / 2.0;
  return std::nullopt;
}

void note_start_price(Model& model, const PriceQuote& quote) {
  // The first usable price stays for the life of the model: a reconnect does not reset it. A quote
  // with one side and no last trade sets nothing, and a later one gets its chance.
  if (model.start_prices.contains(quote.symbol)) return;
  if (const auto price = price_of(quote)) model.start_prices.emplace(quote.symbol, *price);
}

void on_notice(const Step& step, const event::Notice& notice) {
  // Zero means no code. A code of 201 is added to the text as " (201)".
  const std::string code = notice.code != 0 ? fmt::format(" ({})", notice.code) : std::string();
  switch (notice.kind) {
    case event::Notice::Kind::Order:
      step.log(LogEntry::Level::Error,
               fmt::format("Order {}: {}{}", notice.order_id, notice.text, code));
      return;
    case event::Notice::Kind::Info:
      step.info(notice.text + code);
      return;
    default:
      return;  // the connection states say these
  }
}

// An order of unknown outcome that shows up in the orders: found, said and
// written down.
void resolve_unknown_orders(const Step& step) {
  Model& model = step.model;
  std::erase_if(model.unknown_orders, [&](const UnknownOrder& unknown) {
    // Matched by the reference the order was sent with, since the broker's own id was never
    // learned.
    const auto found =
        std::find_if(model.state.orders.begin(), model.state.orders.end(),
                     [&](const Order& order) { return order.client_order_id == unknown.ref; });
    // Not in the list yet, so the order keeps its UNKNOWN row and is looked for again with the
    // next orders.
    if (found == model.state.orders.end()) return false;
    OrderOutcome outcome;
    outcome.order_id = found->order_id;
    outcome.state = order_state_of(*found);
    step.log(
        LogEntry::Level::Good,
        fmt::format("Order {} found as order {}: {}", terminal_safe(unknown.ref),
                    terminal_safe(found->order_id.value_or("?")), order_state_name(outcome.state)));
    // give_up has already written "unknown" under this reference; this later line carries the real
    // state.
    record(step, unknown.ref, std::string(journal_outcome_name(outcome.state)), outcome, "stream");
    return true;
  });
}

// An event applied to the state, seen by the orders followed first.
void apply_event(const Step& step, BrokerEvent event) {
  Model& model = step.model;
  // The trackers match orders by symbol, which the state may know before
  // the event says it.
  model.state.complete(event);
  // Comes before the state takes the event, because apply below moves it away.
  feed_actions(step, event);
  if (const auto* notice = std::get_if<event::Notice>(&event)) on_notice(step, *notice);
  if (const auto* quote = std::get_if<event::Quote>(&event)) {
    note_start_price(model, quote->quote);
    // The screen's own time of arrival, kept apart from the time the quote itself carries.
    model.quote_received_ms[quote->quote.symbol] = step.now_ms;
  }
  // Called while the state still holds the orders from before this event.
  if (const auto* orders = std::get_if<event::Orders>(&event)) fills_on_orders(step, *orders);
  // These are the events that can bring a symbol not seen before. Both flags are worked out now,
  // as the event is moved from two lines further down and cannot be asked afterwards.
  const bool lists = std::holds_alternative<event::Orders>(event) ||
                     std::holds_alternative<event::Positions>(event) ||
                     std::holds_alternative<event::Accounts>(event) ||
                     std::holds_alternative<event::AccountSwitched>(event);
  const bool orders = std::holds_alternative<event::Orders>(event);
  model.state.apply(std::move(event));
  if (lists) subscribe_new_symbols(step);
  // Needs the state with the new orders applied, since that is where it searches.
  if (orders && !model.unknown_orders.empty()) resolve_unknown_orders(step);
}

void on_event(const Step& step, BrokerEvent event) {
  step.model.connection.last_event_ms = step.now_ms;
  apply_event(step, std::move(event));
}

// The whole position list the broker answered, as a Positions event would
// bring it; a failure leaves the positions to the stream's next poll.
void on_positions_refreshed(const Step& step, PositionsRefreshed& refreshed) {
  if (!refreshed.positions) {
    step.info("Positions not refreshed (" + refreshed.positions.error().text() +
              "); the next poll brings them");
    return;
  }
  // The account was switched while the request was under way; its positions must not replace those
  // of the current one.
  if (step.model.state.current_account_id() != refreshed.account_id) return;
  // Takes the path of a streamed event so that the trackers see it too, but not through on_event,
  // so last_event_ms keeps marking what the session delivered.
  apply_event(step,
              event::Positions{std::move(refreshed.account_id), std::move(*refreshed.positions)});
}

void on_fresh_state(const Step& step, FreshState fresh) {
  Model& model = step.model;
  model.state = std::move(fresh.state);
  model.capabilities = std::move(fresh.capabilities);
  // The last word on the broker's connectivity belonged to the old session, so it is forgotten.
  model.connection.broker.reset();
  model.connection.last_event_ms = step.now_ms;
  // What happened while reconnecting shows in the fresh lists.
  const std::string account = model.state.current_account_id().value_or("");
  // The new lists are handed to the trackers as if they were events, so an order filled during the
  // gap still reaches its outcome.
  feed_actions(step, event::Orders{account, model.state.orders});
  feed_actions(step, event::Positions{account, model.state.positions});
  // Emptied first so that symbols missing from the new state keep no old arrival time; those
  // present count as received now.
  model.quote_received_ms.clear();
  for (const auto& [symbol, quote] : model.state.quotes) {
    note_start_price(model, quote);
    model.quote_received_ms[symbol] = step.now_ms;
  }
  subscribe_new_symbols(step);
  if (!model.unknown_orders.empty()) resolve_unknown_orders(step);
  fills_on_fresh_state(step);
}

void on_connection(const Step& step, const ConnectionState& change) {
  ConnectionView& connection = step.model.connection;
  // Two links are kept apart: the broker's own connectivity and the session's state. A change to
  // one leaves the other as it was.
  if (is_broker_connectivity(change)) {
    connection.broker = change;
  } else {
    connection.state = change;
  }
  const std::optional<ToneText> entry =
      screen_log_text(change, broker_type_name(step.model.broker));
  // The change is stored above even when it has no line for the log.
  if (!entry) return;
  switch (entry->tone) {
    case Tone::Good:
      step.log(LogEntry::Level::Good, entry->text);
      return;
    case Tone::Warning:
    case Tone::Error:
      step.error(entry->text);
      return;
    case Tone::Plain:
      step.info(entry->text);
      return;
  }
}

void on_item(const Step& step, SupervisorItem item) {
  std::visit(Overloaded{
                 [&](FreshState& fresh) { on_fresh_state(step, std::move(fresh)); },
                 [&](BrokerEvent& event) { on_event(step, std::move(event)); },
                 [&](ConnectionState& change) { on_connection(step, change); },
                 [&](SessionEnded& ended) {
                   // Kept in the model as well as logged, so the reason is still there once the
                   // screen quits. Setting quit also makes update() write down the requests still
                   // followed.
                   step.model.connection.ended = ended.error.display();
                   step.error(ended.error.display());
                   step.model.quit = true;
                 },
             },
             item);
}

// --- answers from the worker -------------------------------------------------

bool preparing(const Model& model, int id) {
  // The id ties an answer to the preparation now waiting. One that was abandoned with Escape, or
  // replaced by another, gets no confirmation when its answer comes late.
  const auto* waiting = std::get_if<Preparing>(&model.mode);
  return waiting != nullptr && waiting->id == id;
}

// The command is complete before the question is asked and waits inside the mode, so what is sent
// is what the preview described.
void confirm(const Step& step, std::string preview, Command command) {
  step.model.mode =
      Confirmation{without_line_feed(std::move(preview)) + "  Send? [y/N]", std::move(command)};
}

void on_order_prepared(const Step& step, OrderPrepared& prepared) {
  if (!preparing(step.model, prepared.id)) return;
  // Back to browsing first, so that each early return below leaves the screen usable.
  step.model.mode = Browsing{};
  if (!prepared.request) {
    step.error(prepared.request.error().text());
    return;
  }
  // Checked now and not just when the order was entered, because the session may have dropped or
  // changed account during preparation.
  const auto account = account_for_orders(step);
  if (!account) return;
  // Built as text of its own before the request is moved into the command below.
  const std::string preview =
      order_preview(*prepared.request, *account, paper_or_live(step.model.state.current_account));
  confirm(step, preview,
          SendOrder{step.next_id(), *account, std::move(*prepared.request), {}, 0.0});
}

void on_close_prepared(const Step& step, ClosePrepared& prepared) {
  if (!preparing(step.model, prepared.id)) return;
  step.model.mode = Browsing{};
  if (!prepared.plan) {
    step.error(prepared.plan.error().text());
    return;
  }
  // The same late check as for an order; a refusal has been logged by the time this returns empty.
  const auto account = account_for_orders(step);
  if (!account) return;
  const std::string preview = close_preview(*prepared.plan, step.model.capabilities, *account,
                                            paper_or_live(step.model.state.current_account));
  confirm(step, preview, SendClose{step.next_id(), *account, std::move(*prepared.plan), {}});
}

void on_search_answer(const Step& step, SearchAnswered& answered) {
  auto* form = std::get_if<SearchForm>(&step.model.mode);
  // The form may have been closed, or a newer search started, since this one was asked; its hits
  // would then belong to other text.
  if (form == nullptr || form->request_id != answered.id) return;
  form->request_id.reset();
  if (!answered.hits) {
    // The hits of an earlier search stay in the form when this one fails.
    form->error = terminal_safe(answered.hits.error().display());
    return;
  }
  form->hits = std::move(*answered.hits);
  // The old position could lie past the end of a shorter list.
  form->selected = 0;
  if (form->hits.empty()) form->error = "No matches.";
}

// While the window is too small to show what a key would do, only keys
// that quit or step back act.
bool acts_unseen(const Model& model, const Key& key) {
  if (key.kind == Key::Kind::Escape) return true;
  // Outside browsing, the key bound to quit may be a character typed into a form, so the key table
  // is consulted only here.
  if (!std::holds_alternative<Browsing>(model.mode)) return false;
  const KeyAction* action = model.keys.find(key);
  return action != nullptr && std::holds_alternative<BuiltIn>(*action) &&
         std::get<BuiltIn>(*action) == BuiltIn::Quit;
}

void on_key(const Step& step, const Key& key) {
  if (step.model.too_small && !acts_unseen(step.model, key)) return;
  std::visit(Overloaded{
                 [&](Browsing&) { on_browsing_key(step, key); },
                 [&](TicketForm&) { on_ticket_key(step, key); },
                 [&](SearchForm&) { on_search_key(step, key); },
                 [&](Preparing& waiting) {
                   if (key.kind != Key::Kind::Escape) return;
                   // waiting lives inside model.mode, so it must be read before the next line
                   // replaces the mode and destroys it.
                   step.info(fmt::format("Abandoned the {}: nothing sent", waiting.what));
                   step.model.mode = Browsing{};
                 },
                 [&](Confirmation&) { on_confirmation_key(step, key); },
             },
             step.model.mode);
}

}  // namespace

void Step::log(LogEntry::Level level, std::string_view text) const {
  add_log(model, level, text, now_ms);
}

// Gives the answer to the action with this id and starts its wait on the stream. Returns false if
// no such action is followed any more, and true otherwise, even when the answer is a failure.
bool answer_action(const Step& step, int id, const Result<OrderAck>& answer,
                   const std::string& ref) {
  auto& actions = step.model.actions;
  const auto found = std::find_if(actions.begin(), actions.end(),
                                  [&](const TrackedAction& action) { return action.id == id; });
  if (found == actions.end()) return false;
  found->tracker.on_answer(answer);
  if (found->protection) found->protection->on_answer(answer);
  found->answered = true;
  found->ref = ref;
  // The wait is counted from the answer, not from the sending, so a slow answer does not use it
  // up.
  found->give_up_ms = step.now_ms + kFollowMs;
  // Nothing is marked as shown, so the stream can still bring the outcome; if it does not, give_up
  // records the request as unknown.
  if (found->tracker.answer_lost()) {
    // It may have been carried out: followed on the stream like any other.
    step.error(fmt::format("No answer from the platform ({}): following it on the stream",
                           answer.error().text()));
    return true;
  }
  // A refusal by the broker is left to report_progress, which logs it with its reason. What
  // remains are failures that say nothing about the order itself.
  if (!answer && found->tracker.outcome().state != OrderState::Rejected) {
    // No refusal: the request may or may not have reached the broker.
    const std::string_view where =
        found->kind == TrackedAction::Kind::Close ? "positions" : "orders";
    step.error(fmt::format("Sending failed: {}; the {} pane shows what the broker has",
                           answer.error().display(), where));
    record(step, found->ref, "failed", found->tracker.outcome(), "answer");
    found->ref.clear();                   // said once; nothing more to write down
    // Rejected serves here as a final state: is_final then holds and the next settle_actions
    // removes the action. The tracker itself has seen no rejection.
    found->shown = OrderState::Rejected;  // said once; the panes tell the rest
  }
  return true;
}

void add_log(Model& model, LogEntry::Level level, std::string_view text, std::int64_t now_ms) {
  // An entry is one line. Without a line feed, find returns npos and substr keeps the whole text.
  const std::string_view line = text.substr(0, text.find('\n'));
  model.log.push_back({now_ms, level, terminal_safe(line)});
  // Each call adds one entry, so removing one is enough to hold the limit.
  if (model.log.size() > kLogKept) model.log.pop_front();
  // Someone reading back through the log keeps the lines they are looking at.
  if (model.log_scroll > 0) model.log_scroll = std::min(model.log_scroll + 1, model.log.size() - 1);
}

// The gate that prepared orders and closes pass before they are confirmed: session up, account as
// configured, account known. Each refusal logs its own reason, so callers just return when there
// is no value.
std::optional<std::string> account_for_orders(const Step& step) {
  const Model& model = step.model;
  if (!session_up(model)) {
    step.error("Not connected: nothing sent; wait until the header says Connected");
    return std::nullopt;
  }
  if (auto mismatch = account_mismatch(model.configured_account, model.state)) {
    step.error(mismatch_refusal(*mismatch));
    return std::nullopt;
  }
  auto account = model.state.current_account_id();
  // An empty id is refused like a missing one, as a command must name the account it is for.
  if (!account || account->empty()) {
    step.error(
        "No account was checked at connect: nothing sent; set account.id in the configuration");
    return std::nullopt;
  }
  return account;
}

void subscribe_new_symbols(const Step& step) {
  SubscribeQuotes request;
  for (const std::string& symbol : watchlist_symbols(step.model)) {
    // insert reports whether the symbol was new, so this both picks and marks it. It is marked
    // when asked for, so the next list event does not ask again while the answer is under way.
    if (step.model.subscribed.insert(symbol).second) request.symbols.push_back(symbol);
  }
  if (!request.symbols.empty()) step.commands.push_back(std::move(request));
}

Model make_model(const Config& config, std::int64_t now_ms) {
  Model model;
  model.broker = config.broker.broker_type;
  model.configured_account = config.account.id;
  model.keys = build_key_table(config.hotkeys);
  model.risk_rules = config.risk;
  for (const std::string& problem : model.keys.problems) {
    add_log(model, LogEntry::Level::Error, problem, now_ms);
    // Taken back from the log because add_log has cut it to one line and made it fit for the
    // terminal.
    model.notice.push_back(model.log.back().text);
  }
  model.notice_until_ms = now_ms + kStartNoticeMs;
  return model;
}

// Takes one message at a time: the handlers change the model and add commands through the shared
// Step, and the caller gets those commands back to carry out. Time comes in as now_ms, so the
// deadlines here depend on no clock of their own.
std::vector<Command> update(Model& model, Message message, std::int64_t now_ms) {
  std::vector<Command> commands;
  const Step step{model, now_ms, commands};
  // Remembered before the message is handled, so that the requests still followed are written down
  // once, in the update that starts the quit.
  const bool was_quitting = model.quit;
  std::visit(Overloaded{
                 [&](KeyPressed& pressed) { on_key(step, pressed.key); },
                 [&](Tick&) { observe_risk(step); },
                 [&](Resized& size) {
                   // Falling short in either direction is enough; on_key then ignores all but the
                   // keys acts_unseen lets through.
                   model.too_small = size.width < kMinWidth || size.height < kMinHeight;
                 },
                 [&](SupervisorItem& item) { on_item(step, std::move(item)); },
                 [&](OrderPrepared& prepared) { on_order_prepared(step, prepared); },
                 [&](ClosePrepared& prepared) { on_close_prepared(step, prepared); },
                 [&](ActionAnswered& answered) { on_answer(step, answered); },
                 [&](OutcomeRecorded& recorded) {
                   if (recorded.failure) {
                     step.error(fmt::format("Cannot write the outcome to the order journal: {}",
                                            recorded.failure->text()));
                   }
                 },
                 [&](ReplaceAnswered& answered) { on_replace_answer(step, answered); },
                 [&](FlattenAnswered& answered) { on_flatten_answer(step, answered); },
                 [&](SearchAnswered& answered) { on_search_answer(step, answered); },
                 [&](PositionsRefreshed& refreshed) { on_positions_refreshed(step, refreshed); },
                 [&](QuotesSubscribed& subscribed) {
                   if (subscribed.result) return;
                   step.error(fmt::format("Quotes not subscribed: {}",
                                          subscribed.result.error().display()));
                 },
                 [&](CapturedLine& line) { step.info(line.text); },
                 [&](FillsFetched& fetched) { on_fills_fetched(step, fetched); },
                 [&](Stopping&) { model.quit = true; },
                 [&](RiskObserved& observed) { on_risk_observed(step, observed); },
             },
             message);
  // Comes after every kind of message, so a tick is enough to end a wait when the broker is
  // silent.
  settle_actions(step);
  // After settling, so requests that just finished have had their own line and are gone from the
  // list; the rest are written down here.
  if (model.quit && !was_quitting) record_unsettled(step);
  if (now_ms >= model.notice_until_ms) model.notice.clear();
  return commands;
}

}  // namespace vexmoor::cli::tui
