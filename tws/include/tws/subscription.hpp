// A subscription: the answers of one request (or the connection's order
// reports), taken one at a time. It does not keep the connection open: when
// the client's last reference goes, every subscription ends and wakes its
// reader. Destroying or cancelling a subscription stops it, telling the
// gateway where the request has a cancel message. One subscription object is
// used by one thread at a time.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tws/detail/stream.hpp"
#include "tws/market_data.hpp"
#include "tws/messages.hpp"
#include "tws/result.hpp"

namespace tws {

namespace detail {

class Session;

// What a subscription must undo at the session when it stops.
class Ticket {
 public:
  enum class Kind {
    AccountSummary,  // keyed by request id; cancelAccountSummary on release
    Pnl,             // keyed by request id; cancelPnL on release
    Answer,          // keyed by request id; nothing to tell the gateway
    Positions,       // cancelPositions when the last one goes
    OpenOrders,
    OrderUpdates,
    Cancel,  // keyed by order id
    ManagedAccounts,
    MarketData,  // keyed by request id; cancelMktData on release
    Notices,
    PnlSingle,   // keyed by request id; cancelPnLSingle on release
    Executions,  // keyed by request id; nothing to tell the gateway
  };

  Ticket() = default;
  Ticket(std::weak_ptr<Session> session, Kind kind, int key, const void* stream)
      : session_(std::move(session)), kind_(kind), key_(key), stream_(stream) {}
  Ticket(Ticket&& other) noexcept { *this = std::move(other); }
  Ticket& operator=(Ticket&& other) noexcept {
    if (this != &other) {
      release();
      session_ = std::move(other.session_);
      other.session_.reset();
      kind_ = other.kind_;
      key_ = other.key_;
      stream_ = other.stream_;
      other.stream_ = nullptr;
    }
    return *this;
  }
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;
  ~Ticket() { release(); }

  // Unregisters the stream and sends the request's cancel message, once.
  void release() noexcept;

 private:
  std::weak_ptr<Session> session_;
  Kind kind_ = Kind::Answer;
  int key_ = 0;
  const void* stream_ = nullptr;
};

}  // namespace detail

template <class T>
class Subscription {
 public:
  Subscription(std::shared_ptr<detail::Stream<T>> stream, detail::Ticket ticket)
      : stream_(std::move(stream)), ticket_(std::move(ticket)) {}
  Subscription(Subscription&&) noexcept = default;
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      stream_ = std::move(other.stream_);
      ticket_ = std::move(other.ticket_);
    }
    return *this;
  }
  ~Subscription() { cancel(); }

  // Waits for the next item. An empty optional: the subscription has ended
  // (the answer is complete, it was cancelled, or the connection closed).
  // A failure: the gateway refused the request, its answer did not decode,
  // or no answer came in time; it is reported once, then the subscription
  // reads as ended.
  Result<std::optional<T>> next() { return stream_->next(); }

  // As next(), but takes the items that came together (one read of the
  // socket, at least one item), in order, in one go: for answers of
  // thousands of rows, without moving each row on its own.
  Result<std::optional<std::vector<T>>> next_batch() { return stream_->next_batch(); }

  // Does not wait. An empty optional: nothing is waiting now. A failure: the
  // subscription has ended (its text says why).
  Result<std::optional<T>> try_next() { return stream_->try_next(); }

  // As try_next(), taking a batch as next_batch() does.
  Result<std::optional<std::vector<T>>> try_next_batch() { return stream_->try_next_batch(); }

  // As try_next(), but waits until `deadline` for an item or the end.
  Result<std::optional<T>> try_next_until(std::chrono::steady_clock::time_point deadline) {
    return stream_->try_next_until(deadline);
  }

  // True once the subscription has ended because the connection closed:
  // the gateway closed it, a read or write failed, or the client was
  // closed. Items that came before may still be waiting. Tells a lost
  // connection apart from an answer that is complete or a cancel.
  bool connection_closed() const { return stream_->connection_closed(); }

  // Stops the subscription; waiting readers wake and see its end.
  void cancel() noexcept {
    ticket_.release();
    if (stream_) stream_->end("the subscription was cancelled", false);
  }

 private:
  std::shared_ptr<detail::Stream<T>> stream_;
  detail::Ticket ticket_;
};

using AccountSummarySubscription = Subscription<AccountSummaryItem>;
using PositionsSubscription = Subscription<PositionItem>;
using OpenOrdersSubscription = Subscription<OpenOrdersItem>;
using PnlSubscription = Subscription<Pnl>;
using OrderUpdatesSubscription = Subscription<OrderUpdate>;
using CancelSubscription = Subscription<CancelAnswer>;
using MarketDataSubscription = Subscription<MarketDataItem>;
using NoticesSubscription = Subscription<ErrorMessage>;
using PnlSingleSubscription = Subscription<PnlSingle>;
using ExecutionsSubscription = Subscription<ExecutionsItem>;

}  // namespace tws
