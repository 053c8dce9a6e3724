#include "router.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "encode.hpp"

namespace tws::detail {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return fmt::format("{} s", d.count() / 1000);
  return fmt::format("{} ms", d.count());
}

template <class T>
void erase_stream(std::vector<StreamPtr<T>>& streams, const void* stream) {
  std::erase_if(streams, [&](const StreamPtr<T>& s) { return s.get() == stream; });
}

bool ends_cancel(const OrderStatus& status) {
  return status.status == "Cancelled" || status.status == "ApiCancelled";
}

// Any error about the order ends its cancel, except the cancel's own
// confirmation (202, the Cancelled status follows) and warnings.
bool ends_cancel(const ErrorMessage& error) { return error.code != 202 && !error.is_warning(); }

}  // namespace

Router::Router(Writer& writer, const ClientOptions& options) : writer_(writer), options_(options) {}

Failure Router::not_connected() const { return Failure{"not connected: " + close_reason_}; }

Deadline Router::answer_deadline(const char* what) const {
  return Deadline{Clock::now() + options_.answer_timeout,
                  fmt::format("no complete answer from TWS/Gateway to the {} within {}", what,
                              duration_text(options_.answer_timeout))};
}

void Router::send_quietly(const std::string& frame) {
  // A failed send closes the connection, which ends everything anyway.
  (void)writer_.send(frame);
}

template <class T>
Result<StreamPtr<T>> Router::add_request(int request_id, std::optional<Deadline> deadline) {
  auto stream = std::make_shared<Stream<T>>(std::move(deadline));
  std::lock_guard lock(mutex_);
  if (closed_) return not_connected();
  if (!requests_.try_emplace(request_id, stream).second)
    return Failure{fmt::format("request id {} is already in use", request_id)};
  return stream;
}

Result<StreamPtr<AccountSummaryItem>> Router::add_account_summary(int request_id) {
  return add_request<AccountSummaryItem>(request_id, answer_deadline("account summary request"));
}

Result<StreamPtr<Pnl>> Router::add_pnl(int request_id) {
  return add_request<Pnl>(request_id, std::nullopt);
}

Result<StreamPtr<SymbolSamples>> Router::add_symbol_samples(int request_id) {
  return add_request<SymbolSamples>(request_id, answer_deadline("symbol search"));
}

Result<StreamPtr<ContractDetailsItem>> Router::add_contract_details(int request_id) {
  return add_request<ContractDetailsItem>(request_id, answer_deadline("contract details request"));
}

Result<StreamPtr<ManagedAccounts>> Router::add_managed_accounts() {
  auto stream = std::make_shared<Stream<ManagedAccounts>>(answer_deadline("managed accounts request"));
  std::lock_guard lock(mutex_);
  if (closed_) return not_connected();
  accounts_waiters_.push_back(stream);
  return stream;
}

Result<StreamPtr<OrderUpdate>> Router::add_order_updates() {
  auto stream = std::make_shared<Stream<OrderUpdate>>();
  std::lock_guard lock(mutex_);
  if (closed_) return not_connected();
  order_updates_.push_back(stream);
  return stream;
}

Result<StreamPtr<CancelAnswer>> Router::add_cancel(int order_id) {
  auto stream = std::make_shared<Stream<CancelAnswer>>(
      Deadline{Clock::now() + options_.cancel_timeout,
               fmt::format("no final answer from TWS/Gateway to the cancel of order {} within {}",
                           order_id, duration_text(options_.cancel_timeout))});
  std::lock_guard lock(mutex_);
  if (closed_) return not_connected();
  cancels_.emplace(order_id, stream);
  return stream;
}

bool Router::joinable_answer(bool awaiting_end, Clock::time_point requested_at) const {
  return awaiting_end && Clock::now() - requested_at < options_.answer_timeout;
}

Result<StreamPtr<PositionItem>> Router::add_positions() {
  const Deadline deadline = answer_deadline("positions request");
  StreamPtr<PositionItem> stream;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return not_connected();
    if (!joinable_answer(positions_.awaiting_end, positions_.requested_at)) {
      positions_.awaiting_end = true;
      positions_.requested_at = Clock::now();
      positions_.answer_so_far.clear();
      positions_.outbox.push_back(wire::encode_req_positions());
    }
    positions_.cancel_after_end = false;
    stream = std::make_shared<Stream<PositionItem>>(deadline, positions_.answer_so_far);
    positions_.readers.push_back(stream);
  }
  flush_positions_outbox();
  return stream;
}

void Router::flush_positions_outbox() {
  {
    std::lock_guard lock(mutex_);
    if (positions_.flushing) return;  // that thread sends ours too
    positions_.flushing = true;
  }
  for (;;) {
    std::string frame;
    {
      std::lock_guard lock(mutex_);
      if (positions_.outbox.empty()) {
        positions_.flushing = false;
        return;
      }
      frame = std::move(positions_.outbox.front());
      positions_.outbox.pop_front();
    }
    send_quietly(frame);
  }
}

Result<std::pair<StreamPtr<OpenOrdersItem>, bool>> Router::add_open_orders() {
  const Deadline deadline = answer_deadline("open orders request");
  std::lock_guard lock(mutex_);
  if (closed_) return not_connected();
  const bool send_request = !joinable_answer(open_orders_.awaiting_end, open_orders_.requested_at);
  if (send_request) {
    open_orders_.awaiting_end = true;
    open_orders_.requested_at = Clock::now();
    open_orders_.answer_so_far.clear();
  }
  auto stream = std::make_shared<Stream<OpenOrdersItem>>(deadline, open_orders_.answer_so_far);
  open_orders_.readers.push_back(stream);
  return std::pair{stream, send_request};
}

void Router::remove(Ticket::Kind kind, int key, const void* stream) {
  std::optional<std::string> cancel;
  bool positions_changed = false;
  {
    std::lock_guard lock(mutex_);
    const auto erase_request = [&] {
      const auto it = requests_.find(key);
      if (it == requests_.end()) return false;
      const bool same = std::visit([&](const auto& s) { return s.get() == stream; }, it->second);
      if (same) requests_.erase(it);
      return same;
    };
    switch (kind) {
      case Ticket::Kind::AccountSummary:
        if (erase_request() && !closed_) cancel = wire::encode_cancel_account_summary(key);
        break;
      case Ticket::Kind::Pnl:
        if (erase_request() && !closed_) cancel = wire::encode_cancel_pnl(key);
        break;
      case Ticket::Kind::Answer:
        erase_request();
        break;
      case Ticket::Kind::Positions:
        erase_stream(positions_.readers, stream);
        if (positions_.readers.empty() && !closed_) {
          // Cancelling in the middle of an answer could leave its tail to be
          // taken for the next one; wait for its end instead.
          if (positions_.awaiting_end) {
            positions_.cancel_after_end = true;
          } else {
            positions_.outbox.push_back(wire::encode_cancel_positions());
            positions_changed = true;
          }
        }
        break;
      case Ticket::Kind::OpenOrders:
        erase_stream(open_orders_.readers, stream);
        break;
      case Ticket::Kind::OrderUpdates:
        erase_stream(order_updates_, stream);
        break;
      case Ticket::Kind::Cancel: {
        const auto [first, last] = cancels_.equal_range(key);
        for (auto it = first; it != last; ++it) {
          if (it->second.get() == stream) {
            cancels_.erase(it);
            break;
          }
        }
        break;
      }
      case Ticket::Kind::ManagedAccounts:
        erase_stream(accounts_waiters_, stream);
        break;
    }
  }
  if (cancel) send_quietly(*cancel);
  if (positions_changed) flush_positions_outbox();
}

std::optional<Router::RequestEntry> Router::take_request(int request_id) {
  std::lock_guard lock(mutex_);
  const auto it = requests_.find(request_id);
  if (it == requests_.end()) return std::nullopt;
  RequestEntry entry = std::move(it->second);
  requests_.erase(it);
  return entry;
}

template <class T>
void Router::to_request(int request_id, T item, bool complete, bool last) {
  using Item = std::conditional_t<std::is_same_v<T, AccountSummaryRow> || std::is_same_v<T, AccountSummaryEnd>,
                                  AccountSummaryItem,
                                  std::conditional_t<std::is_same_v<T, ContractDetails> ||
                                                         std::is_same_v<T, ContractDetailsEnd>,
                                                     ContractDetailsItem, T>>;
  StreamPtr<Item> stream;
  {
    std::lock_guard lock(mutex_);
    const auto it = requests_.find(request_id);
    if (it == requests_.end()) return;
    auto* found = std::get_if<StreamPtr<Item>>(&it->second);
    if (found == nullptr) return;
    stream = *found;
    if (last) requests_.erase(it);
  }
  stream->push(Item(std::move(item)), complete, last);
}

template <class T>
void Router::to_order_updates(const T& item) {
  std::vector<StreamPtr<OrderUpdate>> readers;
  {
    std::lock_guard lock(mutex_);
    readers = order_updates_;
  }
  for (const auto& r : readers) r->push(OrderUpdate(item));
}

void Router::route(wire::Message&& message) {
  std::visit(Overloaded{
                 [](wire::Skipped&) {},
                 [&](wire::Undecodable& m) { on_undecodable(m); },
                 [&](ErrorMessage& m) { on_error(std::move(m)); },
                 [&](NextValidId& m) { on_next_valid_id(m); },
                 [&](ManagedAccounts& m) { on_managed_accounts(std::move(m)); },
                 [&](AccountSummaryRow& m) { to_request(m.request_id, std::move(m), false, false); },
                 [&](AccountSummaryEnd& m) { to_request(m.request_id, m, true, false); },
                 [&](Position& m) { on_position(std::move(m)); },
                 [&](PositionEnd&) { on_position_end(); },
                 [&](OpenOrder& m) { on_open_order(std::move(m)); },
                 [&](OrderStatus& m) { on_order_status(std::move(m)); },
                 [&](OpenOrderEnd&) { on_open_order_end(); },
                 [&](Execution& m) { to_order_updates(m); },
                 [&](CommissionReport& m) { to_order_updates(m); },
                 [&](Pnl& m) { to_request(m.request_id, m, false, false); },
                 [&](SymbolSamples& m) { to_request(m.request_id, std::move(m), true, true); },
                 [&](ContractDetails& m) { to_request(m.request_id, std::move(m), false, false); },
                 [&](ContractDetailsEnd& m) { to_request(m.request_id, m, true, true); },
             },
             message);
}

void Router::on_error(ErrorMessage&& message) {
  bool ended_request = false;
  if (message.id > 0 && !message.is_warning()) {
    if (auto entry = take_request(message.id)) {
      const std::string text = fmt::format("TWS error {}: {}", message.code, message.text);
      std::visit([&](const auto& s) { s->end(text, true, message.code); }, *entry);
      ended_request = true;
    }
  }
  std::vector<StreamPtr<CancelAnswer>> cancels;
  const bool final_answer = ends_cancel(message);
  {
    std::lock_guard lock(mutex_);
    // Kept for the failure text of a connect that does not complete (326:
    // client id in use); bounded, the gateway decides how many come.
    if ((!have_next_id_ || !have_accounts_) && !message.is_warning() && handshake_errors_.size() < 8)
      handshake_errors_.push_back(fmt::format("TWS error {}: {}", message.code, message.text));
    if (!ended_request) {
      const auto [first, last] = cancels_.equal_range(message.id);
      for (auto it = first; it != last; ++it) cancels.push_back(it->second);
      if (final_answer) cancels_.erase(first, last);
    }
  }
  for (const auto& c : cancels) c->push(CancelAnswer(message), false, final_answer);
  if (!ended_request) to_order_updates(message);
}

void Router::on_undecodable(const wire::Undecodable& message) {
  const std::string text =
      fmt::format("TWS/Gateway sent a message that does not decode (id {}: {})", message.message_id,
                  message.reason);
  if (options_.diagnostic) options_.diagnostic(text);
  if (!message.request_id || *message.request_id <= 0) return;
  {
    // A subscription loses only the frame: the next update is as good.
    std::lock_guard lock(mutex_);
    const auto it = requests_.find(*message.request_id);
    if (it != requests_.end() && std::holds_alternative<StreamPtr<Pnl>>(it->second)) return;
  }
  // Without this the request would wait for an answer that was dropped.
  if (auto entry = take_request(*message.request_id))
    std::visit([&](const auto& s) { s->end(text, true); }, *entry);
}

void Router::on_next_valid_id(const NextValidId& message) {
  int current = next_id_.load();
  while (current < message.order_id && !next_id_.compare_exchange_weak(current, message.order_id)) {
  }
  {
    std::lock_guard lock(mutex_);
    have_next_id_ = true;
  }
  ready_changed_.notify_all();
}

void Router::on_managed_accounts(ManagedAccounts&& message) {
  std::vector<StreamPtr<ManagedAccounts>> waiters;
  {
    std::lock_guard lock(mutex_);
    have_accounts_ = true;
    waiters.swap(accounts_waiters_);
  }
  ready_changed_.notify_all();
  for (const auto& w : waiters) w->push(message, true, true);
}

void Router::on_position(Position&& message) {
  std::vector<StreamPtr<PositionItem>> readers;
  {
    std::lock_guard lock(mutex_);
    if (positions_.awaiting_end) positions_.answer_so_far.emplace_back(message);
    readers = positions_.readers;
  }
  for (const auto& r : readers) r->push(PositionItem(message));
}

void Router::on_position_end() {
  std::vector<StreamPtr<PositionItem>> readers;
  bool cancel = false;
  {
    std::lock_guard lock(mutex_);
    positions_.awaiting_end = false;
    positions_.answer_so_far.clear();
    readers = positions_.readers;
    cancel = positions_.cancel_after_end && readers.empty() && !closed_;
    if (cancel) positions_.outbox.push_back(wire::encode_cancel_positions());
    positions_.cancel_after_end = false;
  }
  for (const auto& r : readers) r->push(PositionItem(PositionEnd{}), true);
  if (cancel) flush_positions_outbox();
}

void Router::on_open_order(OpenOrder&& message) {
  std::vector<StreamPtr<OpenOrdersItem>> readers;
  {
    std::lock_guard lock(mutex_);
    if (open_orders_.awaiting_end) {
      open_orders_.answer_so_far.emplace_back(message);
      readers = open_orders_.readers;
    }
  }
  for (const auto& r : readers) r->push(OpenOrdersItem(message));
  to_order_updates(message);
}

void Router::on_order_status(OrderStatus&& message) {
  std::vector<StreamPtr<OpenOrdersItem>> readers;
  std::vector<StreamPtr<CancelAnswer>> cancels;
  const bool final_answer = ends_cancel(message);
  {
    std::lock_guard lock(mutex_);
    if (open_orders_.awaiting_end) {
      open_orders_.answer_so_far.emplace_back(message);
      readers = open_orders_.readers;
    }
    const auto [first, last] = cancels_.equal_range(message.order_id);
    for (auto it = first; it != last; ++it) cancels.push_back(it->second);
    if (final_answer) cancels_.erase(first, last);
  }
  for (const auto& r : readers) r->push(OpenOrdersItem(message));
  for (const auto& c : cancels) c->push(CancelAnswer(message), false, final_answer);
  to_order_updates(message);
}

void Router::on_open_order_end() {
  std::vector<StreamPtr<OpenOrdersItem>> readers;
  {
    std::lock_guard lock(mutex_);
    if (!open_orders_.awaiting_end) return;
    open_orders_.awaiting_end = false;
    open_orders_.answer_so_far.clear();
    readers.swap(open_orders_.readers);
  }
  for (const auto& r : readers) r->push(OpenOrdersItem(OpenOrderEnd{}), true, true);
}

void Router::close_all(const std::string& reason) {
  std::unordered_map<int, RequestEntry> requests;
  std::vector<StreamPtr<ManagedAccounts>> waiters;
  std::vector<StreamPtr<OrderUpdate>> updates;
  std::unordered_multimap<int, StreamPtr<CancelAnswer>> cancels;
  std::vector<StreamPtr<PositionItem>> positions;
  std::vector<StreamPtr<OpenOrdersItem>> open_orders;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    close_reason_ = reason;
    requests.swap(requests_);
    waiters.swap(accounts_waiters_);
    updates.swap(order_updates_);
    cancels.swap(cancels_);
    positions.swap(positions_.readers);
    open_orders.swap(open_orders_.readers);
  }
  ready_changed_.notify_all();
  for (auto& [id, entry] : requests) std::visit([&](const auto& s) { s->end(reason, false); }, entry);
  for (const auto& s : waiters) s->end(reason, false);
  for (const auto& s : updates) s->end(reason, false);
  for (const auto& [id, s] : cancels) s->end(reason, false);
  for (const auto& s : positions) s->end(reason, false);
  for (const auto& s : open_orders) s->end(reason, false);
}

Router::Readiness Router::wait_ready(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  const bool done = ready_changed_.wait_until(
      lock, deadline, [&] { return closed_ || (have_next_id_ && have_accounts_); });
  if (closed_) return Readiness::Closed;
  return done ? Readiness::Ready : Readiness::TimedOut;
}

std::string Router::handshake_errors() const {
  std::lock_guard lock(mutex_);
  std::string text;
  for (const auto& e : handshake_errors_) {
    if (!text.empty()) text += "; ";
    text += e;
  }
  return text;
}

}  // namespace tws::detail
