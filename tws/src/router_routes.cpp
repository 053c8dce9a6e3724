// Routing of each incoming message, on the reader thread. Items are staged
// under the router's lock (staging touches no other lock); flush() hands
// them over after the batch.
#include <fmt/format.h>

#include "encode.hpp"
#include "router.hpp"

namespace tws::detail {

namespace {

// Takes the call operator of each lambda it is built from, so that std::visit picks the handler by
// overload resolution. A message type that no lambda accepts fails to compile rather than being
// dropped at run time.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduces the base list from the constructor arguments, since closure types cannot be named in the
// braces at the call.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Both spellings end a cancel. Any other status, such as "Submitted", gives false: on_order_status
// still passes it to the waiting cancels but leaves them in cancels_ for a later answer.
bool ends_cancel(const OrderStatus& status) {
  return status.status == "Cancelled" || status.status == "ApiCancelled";
}

// Any error about the order ends its cancel, except the cancel's own
// confirmation (202, the Cancelled status follows) and warnings.
bool ends_cancel(const ErrorMessage& error) { return error.code != 202 && !error.is_warning(); }

// Errors after which a market data request lives on: delayed data follows
// (10167), other ticks follow (10090), data may follow (10089), warnings.
bool keeps_market_data(const ErrorMessage& error) {
  return error.code == market_data_error::kDisplayingDelayed ||
         error.code == market_data_error::kPartlyNotSubscribed ||
         error.code == market_data_error::kNeedsApiSubscription || error.is_warning();
}

// Code 200 with the text "no match" becomes "TWS error 200: no match". The code also travels as a
// number, so it need not be parsed out of the text.
EndNote gateway_failure(const ErrorMessage& error) {
  return EndNote{fmt::format("TWS error {}: {}", error.code, error.text), true, error.code, false};
}

}  // namespace

// Delivers one item to the stream registered under request_id. An id that is not in requests_, or
// one whose stream carries another item type, drops the item silently. `last` erases the entry
// after staging, so anything later with the same id is dropped too. Takes the lock itself, unlike
// to_order_updates.
template <class Item, class T>
void Router::to_request(int request_id, T&& item, bool complete, bool last) {
  std::lock_guard lock(mutex_);
  const auto it = requests_.find(request_id);
  if (it == requests_.end()) return;
  auto* found = std::get_if<StreamPtr<Item>>(&it->second);
  if (found == nullptr) return;
  stage(*found, Item(std::forward<T>(item)), complete, last);
  if (last) requests_.erase(it);
}

// Called with the lock held.
template <class T>
void Router::to_order_updates(const T& item) {
  // Each reader gets an OrderUpdate of its own, built from the const item, so the caller's message
  // stays whole however many readers there are.
  for (const auto& r : order_updates_) stage(r, OrderUpdate(item));
}

void Router::route(wire::Message&& message) {
  std::visit(
      Overloaded{
          [](wire::Skipped&) {},
          [&](wire::Undecodable& m) { on_undecodable(m); },
          [&](ErrorMessage& m) { on_error(std::move(m)); },
          [&](NextValidId& m) { on_next_valid_id(m); },
          [&](ManagedAccounts& m) { on_managed_accounts(std::move(m)); },
          [&](AccountSummaryRow& m) {
            // Reading m.request_id beside std::move(m) is sound in either evaluation order: the
            // move is only a cast here, and the row is moved from later, inside to_request.
            to_request<AccountSummaryItem>(m.request_id, std::move(m), false, false);
          },
          [&](AccountSummaryEnd& m) {
            // The end marker completes the first answer but is not the last item: the entry stays
            // in requests_, so later rows for this id are still delivered. Compare
            // ContractDetailsEnd, which passes true for both and closes the request.
            to_request<AccountSummaryItem>(m.request_id, m, true, false);
          },
          [&](Position& m) { on_position(std::move(m)); },
          [&](PositionEnd&) { on_position_end(); },
          [&](OpenOrder& m) { on_open_order(std::move(m)); },
          [&](OrderStatus& m) { on_order_status(std::move(m)); },
          [&](OpenOrderEnd&) { on_open_order_end(); },
          [&](Execution& m) { on_execution(std::move(m)); },
          [&](CommissionReport& m) { on_commission_report(std::move(m)); },
          [&](ExecutionsEnd& m) { on_executions_end(m); },
          [&](Pnl& m) { to_request<Pnl>(m.request_id, m, false, false); },
          [&](PnlSingle& m) { to_request<PnlSingle>(m.request_id, m, false, false); },
          [&](SymbolSamples& m) {
            to_request<SymbolSamples>(m.request_id, std::move(m), true, true);
          },
          [&](ContractDetails& m) {
            to_request<ContractDetailsItem>(m.request_id, std::move(m), false, false);
          },
          [&](ContractDetailsEnd& m) {
            to_request<ContractDetailsItem>(m.request_id, m, true, true);
          },
          [&](TickPrice& m) { to_request<MarketDataItem>(m.request_id, m, false, false); },
          [&](TickSize& m) { to_request<MarketDataItem>(m.request_id, m, false, false); },
          [&](TickString& m) {
            to_request<MarketDataItem>(m.request_id, std::move(m), false, false);
          },
          [&](TickGeneric& m) { to_request<MarketDataItem>(m.request_id, m, false, false); },
          [&](TickReqParams& m) {
            to_request<MarketDataItem>(m.request_id, std::move(m), false, false);
          },
          [&](MarketDataTypeReport& m) {
            to_request<MarketDataItem>(m.request_id, m, false, false);
          },
          [&](TickSnapshotEnd& m) { to_request<MarketDataItem>(m.request_id, m, true, true); },
      },
      message);
  // Every routed message uses up one of the expected ones, skipped and undecodable ones included.
  // The test keeps the count from going below zero.
  if (expected_ > 0) --expected_;
}

// Returns true when the id names a market data request, which tells on_error that the message is
// fully dealt with. False means that the id belongs to something else or to nothing, and on_error
// goes on looking. Takes the lock, so on_error calls it before taking its own.
bool Router::on_market_data_error(const ErrorMessage& message) {
  std::lock_guard lock(mutex_);
  const auto it = requests_.find(message.id);
  if (it == requests_.end()) return false;
  auto* stream = std::get_if<StreamPtr<MarketDataItem>>(&it->second);
  if (stream == nullptr) return false;
  if (keeps_market_data(message)) {
    // The request lives on, and the subscriber sees the error as an ordinary item in its stream,
    // in order with the ticks.
    stage(*stream, MarketDataItem(message));
  } else {
    stage_end(*stream, gateway_failure(message));
    requests_.erase(it);
  }
  return true;
}

// Finds the owner of the error by elimination: first a market data request, then any other
// request, then waiting cancels and order updates. Errors during the handshake and those with id
// -1 are recorded on the way as well.
void Router::on_error(ErrorMessage&& message) {
  // Request ids and order ids come from one counter: an id names one thing.
  if (message.id > 0 && on_market_data_error(message)) return;
  bool ended_request = false;
  // A warning leaves its request open, so only real errors may take the request out and end it.
  if (message.id > 0 && !message.is_warning()) {
    if (auto entry = take_request(message.id)) {
      end_request(*entry, gateway_failure(message));
      ended_request = true;
    }
  }
  const bool final_answer = ends_cancel(message);
  std::lock_guard lock(mutex_);
  // Kept for the failure text of a connect that does not complete (326:
  // client id in use); bounded, the gateway decides how many come.
  if ((!have_next_id_ || !have_accounts_) && !message.is_warning() &&
      handshake_errors_.size() < 8) {
    // Only the first code is kept, while up to eight texts are collected. Both stop once the next
    // id and the accounts have arrived.
    if (handshake_errors_.empty()) first_handshake_error_code_ = message.code;
    handshake_errors_.push_back(fmt::format("TWS error {}: {}", message.code, message.text));
  }
  if (message.id == -1) {
    // A full backlog drops its oldest notice first, so it holds the most recent kNoticeBacklog
    // ones.
    if (notice_backlog_.size() == kNoticeBacklog) notice_backlog_.erase(notice_backlog_.begin());
    notice_backlog_.push_back(message);
    for (const auto& r : notice_readers_) stage(r, ErrorMessage(message));
  }
  // The error belonged to a request, so it concerns no order. The return comes after the handshake
  // record above, so that an error which ended a request is still noted there.
  if (ended_request) return;
  // Several cancels may wait on one order id, and each gets the answer. With code 202 final_answer
  // is false: the entries stay, and the Cancelled status then ends them in on_order_status.
  const auto [first, last] = cancels_.equal_range(message.id);
  for (auto it = first; it != last; ++it)
    stage(it->second, CancelAnswer(message), false, final_answer);
  if (final_answer) cancels_.erase(first, last);
  to_order_updates(message);
}

void Router::on_undecodable(const wire::Undecodable& message) {
  const std::string text =
      fmt::format("TWS/Gateway sent a message that does not decode (id {}: {})", message.message_id,
                  message.reason);
  // Called before the lock is taken, so the user's callback does not run while the router is
  // locked.
  if (options_.diagnostic) options_.diagnostic(text);
  if (!message.request_id || *message.request_id <= 0) return;
  std::lock_guard lock(mutex_);
  const auto it = requests_.find(*message.request_id);
  if (it == requests_.end()) return;
  // A subscription of updates loses only the frame: the next update is as
  // good. (A snapshot's end that does not decode cannot name its request.)
  // A request that waits for an answer or an end marker would wait for one
  // that was dropped.
  if (std::holds_alternative<StreamPtr<Pnl>>(it->second) ||
      std::holds_alternative<StreamPtr<PnlSingle>>(it->second) ||
      std::holds_alternative<StreamPtr<MarketDataItem>>(it->second))
    return;
  end_request(it->second, EndNote{text, true, 0, false});
  // Must come before the erase, which invalidates `it` and with it the id read here.
  if (std::holds_alternative<StreamPtr<ExecutionsItem>>(it->second))
    forget_executions_of(it->first);
  requests_.erase(it);
}

void Router::on_next_valid_id(const NextValidId& message) {
  // Only ever raises the id. With next_id_ at 50, a message carrying 40 changes nothing and one
  // carrying 60 sets it to 60. A failed exchange reloads `current`, so the comparison is made
  // again against the newest value.
  int current = next_id_.load();
  while (current < message.order_id && !next_id_.compare_exchange_weak(current, message.order_id)) {
  }
  {
    std::lock_guard lock(mutex_);
    have_next_id_ = true;
  }
  // Notified after the lock is released, so a woken thread does not at once block on it. The flag
  // is set after next_id_, so whoever sees it under the lock also sees the raised id.
  ready_changed_.notify_all();
}

void Router::on_managed_accounts(ManagedAccounts&& message) {
  {
    std::lock_guard lock(mutex_);
    have_accounts_ = true;
    // Each waiter gets the accounts as its complete and last item, so the list is emptied
    // afterwards.
    for (const auto& w : accounts_waiters_) stage(w, message, true, true);
    accounts_waiters_.clear();
  }
  ready_changed_.notify_all();
}

void Router::on_position(Position&& message) {
  std::lock_guard lock(mutex_);
  // With three readers the first two get copies and the third takes the message itself. With none,
  // the position is dropped.
  const std::size_t count = positions_.readers.size();
  for (std::size_t i = 0; i < count; ++i)
    // NOLINTBEGIN(bugprone-use-after-move): moved by the last reader only
    stage(positions_.readers[i], PositionItem(i + 1 == count ? std::move(message) : message));
  // NOLINTEND(bugprone-use-after-move)
}

void Router::on_position_end() {
  bool send = false;
  {
    std::lock_guard lock(mutex_);
    positions_.awaiting_end = false;
    // Completes the answer without ending the streams: position readers stay subscribed, unlike
    // the open order readers in on_open_order_end.
    for (const auto& r : positions_.readers) stage(r, PositionItem(PositionEnd{}), true);
    if (!positions_.waiting.empty() && !closed_) {
      // The readers of the answer that ended keep getting updates, and see
      // the next answer's rows as such.
      positions_.readers.insert(positions_.readers.end(), positions_.waiting.begin(),
                                positions_.waiting.end());
      positions_.waiting.clear();
      positions_.awaiting_end = true;
      positions_.requested_at = Clock::now();
      positions_.outbox.push_back(wire::encode_req_positions());
      send = true;
    } else if (positions_.cancel_after_end && positions_.readers.empty() && !closed_) {
      // A cancel put off until the answer ended is sent only if nobody reads positions any more
      // and nobody is waiting, because a waiting reader takes the branch above.
      positions_.outbox.push_back(wire::encode_cancel_positions());
      send = true;
    }
    // Cleared on every path: this end marker settles the postponed cancel, whether it was sent or
    // overtaken by readers.
    positions_.cancel_after_end = false;
  }
  // Sent outside the block so that the write does not happen under the router's lock. The message
  // was queued under it.
  if (send) flush_positions_outbox();
}

void Router::on_open_order(OpenOrder&& message) {
  std::lock_guard lock(mutex_);
  if (open_orders_.awaiting_end) {
    // The last reader takes the report itself unless order updates want it.
    const std::size_t count = open_orders_.readers.size();
    const bool keep = !order_updates_.empty();
    for (std::size_t i = 0; i < count; ++i) {
      const bool last = i + 1 == count && !keep;
      // NOLINTBEGIN(bugprone-use-after-move): moved by the last reader only, and then not passed on
      stage(open_orders_.readers[i], OpenOrdersItem(last ? std::move(message) : message));
      // NOLINTEND(bugprone-use-after-move)
    }
    // Needed because the last reader may have taken the message. Nothing is lost, as
    // order_updates_ is empty in this case.
    if (!keep) return;
  }
  to_order_updates(message);
}

void Router::on_order_status(OrderStatus&& message) {
  const bool final_answer = ends_cancel(message);
  std::lock_guard lock(mutex_);
  // While an open orders answer is under way, statuses count as part of it, and they still go to
  // cancels and order updates below.
  if (open_orders_.awaiting_end) {
    for (const auto& r : open_orders_.readers) stage(r, OpenOrdersItem(message));
  }
  const auto [first, last] = cancels_.equal_range(message.order_id);
  for (auto it = first; it != last; ++it)
    stage(it->second, CancelAnswer(message), false, final_answer);
  if (final_answer) cancels_.erase(first, last);
  to_order_updates(message);
}

void Router::on_execution(Execution&& message) {
  std::lock_guard lock(mutex_);
  const auto it = message.request_id > 0 ? requests_.find(message.request_id) : requests_.end();
  if (it != requests_.end()) {
    if (auto* stream = std::get_if<StreamPtr<ExecutionsItem>>(&it->second)) {
      // Remembers which request reported the execution, so on_commission_report can follow it.
      // Done before the move, which may empty exec_id. If a later request reports the same
      // execution, the newer request gets the commission.
      execution_requests_.insert_or_assign(message.exec_id, message.request_id);
      stage(*stream, ExecutionsItem(std::move(message)));
      return;
    }
  }
  // Reached by executions without a positive request id, and by those whose request is gone or is
  // not an executions request.
  to_order_updates(message);
}

// Finds its reader in two steps, from exec_id to request id and from there to the stream. If
// either step fails, the report goes to order updates.
void Router::on_commission_report(CommissionReport&& message) {
  std::lock_guard lock(mutex_);
  const auto owner = execution_requests_.find(message.exec_id);
  if (owner != execution_requests_.end()) {
    const auto it = requests_.find(owner->second);
    if (it != requests_.end()) {
      if (auto* stream = std::get_if<StreamPtr<ExecutionsItem>>(&it->second)) {
        stage(*stream, ExecutionsItem(std::move(message)));
        return;
      }
    }
  }
  to_order_updates(message);
}

void Router::on_executions_end(const ExecutionsEnd& message) {
  std::lock_guard lock(mutex_);
  const auto it = requests_.find(message.request_id);
  if (it == requests_.end()) return;
  auto* stream = std::get_if<StreamPtr<ExecutionsItem>>(&it->second);
  if (stream == nullptr) return;
  stage(*stream, ExecutionsItem(message), true, true);
  forget_executions_of(message.request_id);
  // From here on, a commission report for one of these executions no longer finds the request and
  // goes to order updates.
  requests_.erase(it);
}

void Router::on_open_order_end() {
  bool send = false;
  {
    std::lock_guard lock(mutex_);
    // An end marker that no one awaits changes nothing.
    if (!open_orders_.awaiting_end) return;
    open_orders_.awaiting_end = false;
    for (const auto& r : open_orders_.readers) stage(r, OpenOrdersItem(OpenOrderEnd{}), true, true);
    open_orders_.readers.clear();
    if (!open_orders_.waiting.empty() && !closed_) {
      // The readers were just cleared, so the swap also leaves `waiting` empty. Those moved over
      // got no rows of the answer that ended, hence the new request.
      open_orders_.readers.swap(open_orders_.waiting);
      open_orders_.awaiting_end = true;
      open_orders_.requested_at = Clock::now();
      send = true;
    }
  }
  if (send) send_quietly(wire::encode_req_all_open_orders());
}

}  // namespace tws::detail
