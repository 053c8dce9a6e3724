// Where each incoming message goes: the request it answers, the snapshot
// readers, the order-update, notice and cancel subscribers. Routing runs on
// the reader thread and stages items on their streams; flush() hands each
// stream its batch once the frames of one read are routed. Registrations
// come from any thread. One lock for the tables, never held while a
// stream's queue is touched or a frame is written.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "decode.hpp"
#include "tws/client.hpp"
#include "tws/detail/stream.hpp"
#include "tws/market_data.hpp"
#include "tws/messages.hpp"
#include "tws/result.hpp"
#include "tws/subscription.hpp"
#include "writer.hpp"

namespace tws::detail {

using ContractDetailsItem = std::variant<ContractDetails, ContractDetailsEnd>;

template <class T>
using StreamPtr = std::shared_ptr<Stream<T>>;

class Router {
 public:
  enum class Readiness { Ready, Closed, TimedOut };

  // Connection-wide notices kept for subscribers that come later.
  static constexpr std::size_t kNoticeBacklog = 64;

  Router(Writer& writer, const ClientOptions& options);

  // Registrations. A failure once the connection has closed, or when the
  // request id is in use.
  Result<StreamPtr<AccountSummaryItem>> add_account_summary(int request_id);
  Result<StreamPtr<Pnl>> add_pnl(int request_id);
  Result<StreamPtr<PnlSingle>> add_pnl_single(int request_id);
  Result<StreamPtr<ExecutionsItem>> add_executions(int request_id);
  Result<StreamPtr<SymbolSamples>> add_symbol_samples(int request_id);
  Result<StreamPtr<ContractDetailsItem>> add_contract_details(int request_id);
  Result<StreamPtr<MarketDataItem>> add_market_data(int request_id, MarketDataMode mode);
  Result<StreamPtr<ManagedAccounts>> add_managed_accounts();
  Result<StreamPtr<OrderUpdate>> add_order_updates();
  Result<StreamPtr<ErrorMessage>> add_notices();
  Result<StreamPtr<CancelAnswer>> add_cancel(int order_id);
  // Positions: sends reqPositions itself, now or (while an answer is on its
  // way) once that answer has ended.
  Result<StreamPtr<PositionItem>> add_positions();
  // Open orders: also whether the caller must send the request now (false:
  // an answer is on its way; the router asks again once it has ended).
  Result<std::pair<StreamPtr<OpenOrdersItem>, bool>> add_open_orders();

  // Unregisters a stream; sends the gateway a cancel where one is due.
  void remove(Ticket::Kind kind, int key, const void* stream);

  // Reader thread: how many messages the route() calls before the next
  // flush() bring (one read's), which sizes the batches they stage.
  void expect(std::size_t messages) { expected_ = messages; }
  // Reader thread: routes one message (its items wait for flush()).
  void route(wire::Message&& message);
  // Reader thread: hands every stream the items routed since the last flush.
  void flush();
  // Reader thread: the connection ended. Every stream ends after what was
  // routed; later registrations fail.
  void close_all(const std::string& reason);

  // Waits for nextValidId and managedAccounts.
  Readiness wait_ready(Clock::time_point deadline);
  // Errors the gateway sent before the connection was ready.
  std::string handshake_errors() const;
  // The code of the first of them (for example 326, client id in use); 0
  // when there was none.
  int handshake_error_code() const;

  int next_id() { return next_id_.fetch_add(1); }
  // Later ids are at least `floor`.
  void raise_next_id(int floor) {
    int current = next_id_.load();
    while (current < floor && !next_id_.compare_exchange_weak(current, floor)) {
    }
  }

 private:
  using RequestEntry =
      std::variant<StreamPtr<AccountSummaryItem>, StreamPtr<Pnl>, StreamPtr<SymbolSamples>,
                   StreamPtr<ContractDetailsItem>, StreamPtr<MarketDataItem>, StreamPtr<PnlSingle>,
                   StreamPtr<ExecutionsItem>>;

  template <class T>
  Result<StreamPtr<T>> add_request(int request_id, std::optional<Deadline> deadline);
  // Stages the item on the stream of the request, when it is of type Item.
  template <class Item, class T>
  void to_request(int request_id, T&& item, bool complete, bool last);
  template <class T>
  void to_order_updates(const T& item);
  // Reader thread: stages on a stream and remembers it for flush().
  template <class T>
  void stage(const StreamPtr<T>& stream, T item, bool complete = false, bool last = false);
  template <class T>
  void stage_end(const StreamPtr<T>& stream, EndNote note);
  void remember(const std::shared_ptr<StagedStream>& stream);
  void end_request(const RequestEntry& entry, EndNote note);

  std::optional<RequestEntry> take_request(int request_id);
  Failure not_connected() const;
  // True while an answer is under way; one older than the answer time limit
  // is given up (a new request goes out at once).
  bool answer_under_way(bool awaiting_end, Clock::time_point requested_at) const;
  Deadline answer_deadline(const char* what) const;
  void send_quietly(const std::string& frame);
  // reqPositions and cancelPositions must reach the gateway in the order
  // they were decided in (under the lock); one thread at a time sends them.
  void flush_positions_outbox();

  void on_error(ErrorMessage&& message);
  // True when the error was about a market data request (and went there).
  bool on_market_data_error(const ErrorMessage& message);
  void on_undecodable(const wire::Undecodable& message);
  void on_next_valid_id(const NextValidId& message);
  void on_managed_accounts(ManagedAccounts&& message);
  void on_position(Position&& message);
  void on_position_end();
  void on_open_order(OpenOrder&& message);
  void on_order_status(OrderStatus&& message);
  void on_open_order_end();
  // An execution answers a reqExecutions (its request id) or reports a fill
  // of this client's orders (-1); a commission report follows whichever its
  // execution went to.
  void on_execution(Execution&& message);
  void on_commission_report(CommissionReport&& message);
  void on_executions_end(const ExecutionsEnd& message);
  // Called with the lock held.
  void forget_executions_of(int request_id);

  Writer& writer_;
  const ClientOptions options_;
  // Ids start at 1 even if the gateway's nextValidId is 0: a request id must
  // be positive (the gateway's own messages use -1 and 0 for "no request").
  std::atomic<int> next_id_{1};

  // Streams with staged items, and the messages of the read still to be
  // routed (the current one included); the reader thread's alone.
  std::vector<std::shared_ptr<StagedStream>> staged_;
  std::size_t expected_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable ready_changed_;
  bool closed_ = false;
  std::string close_reason_;
  bool have_next_id_ = false;
  bool have_accounts_ = false;
  std::vector<std::string> handshake_errors_;
  int first_handshake_error_code_ = 0;

  std::unordered_map<int, RequestEntry> requests_;
  std::vector<StreamPtr<ManagedAccounts>> accounts_waiters_;
  std::vector<StreamPtr<OrderUpdate>> order_updates_;
  std::vector<StreamPtr<ErrorMessage>> notice_readers_;
  std::vector<ErrorMessage> notice_backlog_;  // oldest first, at most kNoticeBacklog
  std::unordered_multimap<int, StreamPtr<CancelAnswer>> cancels_;
  // The executions that answered a reqExecutions still under way, by
  // execution id: their commission reports go to that request too.
  std::unordered_map<std::string, int> execution_requests_;

  // Positions and open orders carry no request id, so their requests go out
  // one at a time: who comes while an answer is under way waits for it to
  // end and gets the next, whole one. (Keeping each answer to replay it to
  // latecomers would cost a copy of every row.)
  struct PositionsFeed {
    std::vector<StreamPtr<PositionItem>> readers;  // the answer under way, then updates
    std::vector<StreamPtr<PositionItem>> waiting;  // for the next answer
    bool awaiting_end = false;
    Clock::time_point requested_at;
    bool cancel_after_end = false;
    std::deque<std::string> outbox;
    bool flushing = false;
  } positions_;
  struct OpenOrdersFeed {
    std::vector<StreamPtr<OpenOrdersItem>> readers;
    std::vector<StreamPtr<OpenOrdersItem>> waiting;
    bool awaiting_end = false;
    Clock::time_point requested_at;
  } open_orders_;
};

template <class T>
void Router::stage(const StreamPtr<T>& stream, T item, bool complete, bool last) {
  stream->stage(std::move(item), std::max<std::size_t>(expected_, 1), complete, last);
  remember(stream);
}

template <class T>
void Router::stage_end(const StreamPtr<T>& stream, EndNote note) {
  stream->stage_end(std::move(note));
  remember(stream);
}

}  // namespace tws::detail
