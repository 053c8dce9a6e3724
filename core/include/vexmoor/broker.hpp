// The seam between front ends and broker adapters: the request interface, the
// stream starter, the events streams deliver and the session a connect returns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "vexmoor/error.hpp"
#include "vexmoor/event_channel.hpp"
#include "vexmoor/fills.hpp"
#include "vexmoor/orders.hpp"
#include "vexmoor/pnl.hpp"
#include "vexmoor/state.hpp"
#include "vexmoor/types.hpp"

namespace vexmoor {

// Request interface. Every operation may be called from several threads at
// once on a shared handle.
class BrokerHandle {
 public:
  virtual ~BrokerHandle() = default;

  // Order entry: each request goes to the broker once, never again on its
  // own. A failure whose outcome_unknown() is set may have been carried out.
  // A request of a type or time in force the broker lacks is refused before
  // anything is sent (ErrorCode::Unsupported), naming what it offers.
  virtual Result<OrderAck> place(const OrderRequest& request) const = 0;
  // Changes the working order `order_id` to `request` (the whole order, as
  // it should stand). Default: ErrorCode::Unsupported, nothing sent.
  virtual Result<OrderAck> modify(const std::string& order_id, const OrderRequest& request) const;
  virtual Result<OrderAck> cancel(const std::string& account_id,
                                  const std::string& order_chain_id) const = 0;
  // Closes the whole position; the account is the handle's.
  virtual Result<OrderAck> close(const std::string& position_code,
                                 const std::string& symbol) const = 0;
  virtual BrokerCapabilities capabilities() const = 0;
  // A fresh reference for an order about to be placed, in the broker's form
  // (OrderRequest::client_ref). Default: "vx-" and 12 random hexadecimal
  // digits.
  virtual std::string new_client_ref() const;
  virtual Result<std::vector<SymbolSuggest>> search_symbol(const std::string& text) const = 0;
  virtual Result<Instrument> get_instrument_info(const std::string& symbol) const = 0;
  virtual Result<void> switch_account(const std::string& account_id) const = 0;
  // Default: succeeds at once and does nothing.
  virtual Result<void> subscribe_quotes(const std::vector<std::string>& symbols) const;
  // Default: an empty list.
  virtual Result<std::vector<Position>> get_positions() const;
  // Default: an empty list.
  virtual Result<std::vector<Order>> get_orders() const;
  // "dxtrade" or "ibkr", for traces and documents; what the broker can do
  // is asked of capabilities().
  virtual std::string broker_name() const = 0;
  // Default: succeeds at once and does nothing. Answers arrive as events.
  virtual Result<void> request_order_history(std::int64_t from_ms, std::int64_t to_ms) const;
  // The same request, saying whether the broker took it (the answers arrive
  // as events): a lookup must know that the history it waits for was asked
  // for. Default: ErrorCode::Unsupported.
  virtual Result<void> request_past_orders(std::int64_t from_ms, std::int64_t to_ms) const;
  // The fills of the handle's account that pass the query, each execution
  // once, oldest first, with the words for their source. Default:
  // ErrorCode::Unsupported.
  virtual Result<FillReport> get_fills(const FillQuery& query) const;
  // The day's P&L of the handle's account and of each of its positions.
  // Default: ErrorCode::Unsupported.
  virtual Result<PnlReport> get_pnl() const;
  // Default: does nothing.
  virtual void disconnect() const;
  // The account that this handle's orders, cancels and closes act on;
  // absent when it has none. Default: absent.
  virtual std::optional<std::string> order_account_id() const;
  // The account the configuration asked for (account.id); absent when none
  // was configured. Orders are refused while the session is on another.
  // Default: absent.
  virtual std::optional<std::string> configured_account_id() const;
};

// What a started stream hands over; a front end keeps it in an OwnedStream,
// which ends it.
struct StreamStart {
  BrokerEvents events;
  std::thread producer;  // whoever holds it joins it
  // Asks every producer of this stream to end; callable from any thread and
  // more than once. Empty when the stream offers no way to stop it.
  std::function<void()> stop;
};

// The owner of a started stream: its events while it runs, and one way to
// end it for every front end, which end() (or the destructor) takes: the
// receiver is released (each producer's next send fails), the producers are
// asked to stop, and the producer thread is joined, so that no thread of the
// stream outlives its owner.
class OwnedStream {
 public:
  explicit OwnedStream(StreamStart start) : start_(std::move(start)) {}
  ~OwnedStream() { end(); }
  OwnedStream(const OwnedStream&) = delete;
  OwnedStream& operator=(const OwnedStream&) = delete;

  BrokerEvents& events() { return start_.events; }
  // The stop request, for another thread to call while the owner waits on
  // the events; empty when the stream offers none.
  std::function<void()> stop_request() const { return start_.stop; }

  // Ends the stream as above; later calls do nothing.
  void end();
  // The same, with the handle's connection closed before the join (the
  // handle's disconnect), for an owner that is done with the session.
  void end_and_disconnect(const BrokerHandle& handle);

 private:
  void end(const BrokerHandle* disconnect);

  StreamStart start_;
  bool ended_ = false;
};

// Stream starter, consumed by start (call as std::move(streamer).start()).
class BrokerStreamer {
 public:
  virtual ~BrokerStreamer() = default;
  virtual Result<StreamStart> start() && = 0;
};

struct BrokerSession {
  AppState state;
  std::shared_ptr<BrokerHandle> handle;
  std::unique_ptr<BrokerStreamer> streamer;
};

}  // namespace vexmoor
