// The router's tables: registrations, their removal, staging and flushing,
// the end of the connection and the wait for readiness. The routing of each
// message is in router_routes.cpp.
#include <algorithm>

#include <fmt/format.h>

#include "encode.hpp"
#include "router.hpp"

namespace tws::detail {

namespace {

std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return fmt::format("{} s", d.count() / 1000);
  return fmt::format("{} ms", d.count());
}

template <class T>
void erase_stream(std::vector<StreamPtr<T>>& streams, const void* stream) {
  std::erase_if(streams, [&](const StreamPtr<T>& s) { return s.get() == stream; });
}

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

Result<StreamPtr<PnlSingle>> Router::add_pnl_single(int request_id) {
  return add_request<PnlSingle>(request_id, std::nullopt);
}

Result<StreamPtr<ExecutionsItem>> Router::add_executions(int request_id) {
  return add_request<ExecutionsItem>(request_id, answer_deadline("executions request"));
}

Result<StreamPtr<SymbolSamples>> Router::add_symbol_samples(int request_id) {
  return add_request<SymbolSamples>(request_id, answer_deadline("symbol search"));
}

Result<StreamPtr<ContractDetailsItem>> Router::add_contract_details(int request_id) {
  return add_request<ContractDetailsItem>(request_id, answer_deadline("contract details request"));
}

Result<StreamPtr<MarketDataItem>> Router::add_market_data(int request_id, MarketDataMode mode) {
  std::optional<Deadline> deadline;
  if (mode == MarketDataMode::Snapshot) deadline = answer_deadline("market data snapshot");
  return add_request<MarketDataItem>(request_id, std::move(deadline));
}

Result<StreamPtr<ManagedAccounts>> Router::add_managed_accounts() {
  auto stream =
      std::make_shared<Stream<ManagedAccounts>>(answer_deadline("managed accounts request"));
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

Result<StreamPtr<ErrorMessage>> Router::add_notices() {
  std::lock_guard lock(mutex_);
  if (closed_) return not_connected();
  auto stream = std::make_shared<Stream<ErrorMessage>>(std::nullopt, notice_backlog_);
  notice_readers_.push_back(stream);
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

bool Router::answer_under_way(bool awaiting_end, Clock::time_point requested_at) const {
  return awaiting_end && Clock::now() - requested_at < options_.answer_timeout;
}

Result<StreamPtr<PositionItem>> Router::add_positions() {
  // Taken before the stream's deadline, so that once a reader has failed at
  // that deadline its answer no longer counts as under way.
  const Clock::time_point asked = Clock::now();
  auto stream = std::make_shared<Stream<PositionItem>>(answer_deadline("positions request"));
  {
    std::lock_guard lock(mutex_);
    if (closed_) return not_connected();
    if (answer_under_way(positions_.awaiting_end, positions_.requested_at)) {
      positions_.waiting.push_back(stream);
    } else {
      positions_.awaiting_end = true;
      positions_.requested_at = asked;
      positions_.outbox.push_back(wire::encode_req_positions());
      positions_.readers.push_back(stream);
    }
    positions_.cancel_after_end = false;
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
  const Clock::time_point asked = Clock::now();  // as in add_positions
  auto stream = std::make_shared<Stream<OpenOrdersItem>>(answer_deadline("open orders request"));
  std::lock_guard lock(mutex_);
  if (closed_) return not_connected();
  if (answer_under_way(open_orders_.awaiting_end, open_orders_.requested_at)) {
    open_orders_.waiting.push_back(stream);
    return std::pair{stream, false};
  }
  open_orders_.awaiting_end = true;
  open_orders_.requested_at = asked;
  open_orders_.readers.push_back(stream);
  return std::pair{stream, true};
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
      case Ticket::Kind::PnlSingle:
        if (erase_request() && !closed_) cancel = wire::encode_cancel_pnl_single(key);
        break;
      case Ticket::Kind::Executions:
        if (erase_request()) forget_executions_of(key);
        break;
      case Ticket::Kind::MarketData:
        // A finished snapshot or a refused request is no longer in the
        // table, so only a live request is cancelled.
        if (erase_request() && !closed_) cancel = wire::encode_cancel_mkt_data(key);
        break;
      case Ticket::Kind::Answer:
        erase_request();
        break;
      case Ticket::Kind::Positions:
        erase_stream(positions_.readers, stream);
        erase_stream(positions_.waiting, stream);
        if (positions_.readers.empty() && positions_.waiting.empty() && !closed_) {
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
        erase_stream(open_orders_.waiting, stream);
        break;
      case Ticket::Kind::OrderUpdates:
        erase_stream(order_updates_, stream);
        break;
      case Ticket::Kind::Notices:
        erase_stream(notice_readers_, stream);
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
  if (std::holds_alternative<StreamPtr<ExecutionsItem>>(entry)) forget_executions_of(request_id);
  return entry;
}

void Router::forget_executions_of(int request_id) {
  std::erase_if(execution_requests_, [&](const auto& entry) { return entry.second == request_id; });
}

void Router::remember(const std::shared_ptr<StagedStream>& stream) {
  if (stream->staged) return;
  stream->staged = true;
  staged_.push_back(stream);
}

void Router::end_request(const RequestEntry& entry, EndNote note) {
  std::visit([&](const auto& s) { stage_end(s, note); }, entry);
}

void Router::flush() {
  // Publishing takes each stream's lock: never under the router's.
  for (const auto& stream : staged_) stream->publish();
  staged_.clear();
}

void Router::close_all(const std::string& reason) {
  std::unordered_map<int, RequestEntry> requests;
  std::vector<StreamPtr<ManagedAccounts>> waiters;
  std::vector<StreamPtr<OrderUpdate>> updates;
  std::vector<StreamPtr<ErrorMessage>> notices;
  std::unordered_multimap<int, StreamPtr<CancelAnswer>> cancels;
  std::vector<StreamPtr<PositionItem>> positions;
  std::vector<StreamPtr<PositionItem>> positions_waiting;
  std::vector<StreamPtr<OpenOrdersItem>> open_orders;
  std::vector<StreamPtr<OpenOrdersItem>> open_orders_waiting;
  {
    std::lock_guard lock(mutex_);
    if (!closed_) {
      closed_ = true;
      close_reason_ = reason;
      requests.swap(requests_);
      waiters.swap(accounts_waiters_);
      updates.swap(order_updates_);
      notices.swap(notice_readers_);
      cancels.swap(cancels_);
      execution_requests_.clear();
      positions.swap(positions_.readers);
      positions_waiting.swap(positions_.waiting);
      open_orders.swap(open_orders_.readers);
      open_orders_waiting.swap(open_orders_.waiting);
    }
  }
  ready_changed_.notify_all();
  const EndNote note{reason, false, 0, true};
  for (auto& [id, entry] : requests) end_request(entry, note);
  for (const auto& s : waiters) stage_end(s, note);
  for (const auto& s : updates) stage_end(s, note);
  for (const auto& s : notices) stage_end(s, note);
  for (const auto& [id, s] : cancels) stage_end(s, note);
  for (const auto& s : positions) stage_end(s, note);
  for (const auto& s : positions_waiting) stage_end(s, note);
  for (const auto& s : open_orders) stage_end(s, note);
  for (const auto& s : open_orders_waiting) stage_end(s, note);
  flush();
}

Router::Readiness Router::wait_ready(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  const bool done = ready_changed_.wait_until(
      lock, deadline, [&] { return closed_ || (have_next_id_ && have_accounts_); });
  if (closed_) return Readiness::Closed;
  return done ? Readiness::Ready : Readiness::TimedOut;
}

int Router::handshake_error_code() const {
  std::lock_guard lock(mutex_);
  return first_handshake_error_code_;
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
