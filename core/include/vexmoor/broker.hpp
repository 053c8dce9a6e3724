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

#include "vexmoor/channel.hpp"
#include "vexmoor/error.hpp"
#include "vexmoor/events.hpp"
#include "vexmoor/state.hpp"
#include "vexmoor/types.hpp"

namespace vexmoor {

// Request interface. Every operation may be called from several threads at
// once on a shared handle.
class BrokerHandle {
 public:
  virtual ~BrokerHandle() = default;

  virtual Result<std::string> place_order(const std::string& symbol, const std::string& side,
                                          double quantity, const std::string& order_type,
                                          std::optional<double> limit_price,
                                          const std::string& time_in_force,
                                          const std::optional<std::string>& position_effect,
                                          const std::optional<std::string>& instrument_id) const = 0;
  virtual Result<std::string> cancel_order(const std::string& account_id,
                                           const std::string& order_chain_id) const = 0;
  virtual Result<std::string> close_position(const std::string& position_code,
                                             const std::string& symbol) const = 0;
  virtual Result<std::vector<SymbolSuggest>> search_symbol(const std::string& text) const = 0;
  virtual Result<Instrument> get_instrument_info(const std::string& symbol) const = 0;
  virtual Result<void> switch_account(const std::string& account_id) const = 0;
  // Default: succeeds at once and does nothing.
  virtual Result<void> subscribe_quotes(const std::vector<std::string>& symbols) const;
  // Default: an empty list.
  virtual Result<std::vector<Position>> get_positions() const;
  // Default: an empty list.
  virtual Result<std::vector<Order>> get_orders() const;
  // "dxtrade" or "ibkr".
  virtual std::string broker_name() const = 0;
  // Default: succeeds at once and does nothing. Answers arrive as events.
  virtual Result<void> request_order_history(std::int64_t from_ms, std::int64_t to_ms) const;
  // Default: does nothing.
  virtual void disconnect() const;
  // Whether the texts that place_order, cancel_order and close_position
  // return are the broker's own answers (DXtrade's bodies) rather than the
  // adapter's summary of what it sent. Default: true.
  virtual bool answers_are_broker_text() const;
  // The account that this handle's orders, cancels and closes act on;
  // absent when it has none. Default: absent.
  virtual std::optional<std::string> order_account_id() const;
};

// What a started stream hands over; a front end keeps it in an OwnedStream,
// which ends it.
struct StreamStart {
  Receiver<BrokerEvent> events;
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

  Receiver<BrokerEvent>& events() { return start_.events; }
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
