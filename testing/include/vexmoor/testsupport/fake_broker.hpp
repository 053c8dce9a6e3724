// The one fake broker for tests of what sits above the adapters: a
// BrokerHandle that answers as the test scripts it and records every call,
// and a BrokerStreamer whose stream the test controls.
//
//   auto handle = std::make_shared<FakeBrokerHandle>();
//   handle->offered = dxtrade::capabilities();
//   handle->on_place = [](const OrderRequest&) -> Result<OrderAck> { return OrderAck{}; };
//   ... run the code under test ...
//   EXPECT_EQ(handle->count("place"), 1u);
//
//   auto control = std::make_shared<FakeStreamControl>();
//   FakeStreamScript script;
//   script.events = {event::Heartbeat{}};
//   script.end = FakeStreamEnd::HoldUntilStopped;
//   auto streamer = std::make_unique<FakeStreamer>(std::move(script), control);
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexmoor/broker.hpp"

namespace vexmoor::testsupport {

// One call the handle received.
struct FakeCall {
  std::string operation;          // the member function's name: "place", "cancel", ...
  std::vector<std::string> args;  // its text arguments in order (subscribe_quotes: the symbols)
  std::optional<OrderRequest> request;  // place and modify
};

class FakeBrokerHandle : public BrokerHandle {
 public:
  // What the handle says of itself. Set before the handle is shared: the
  // code under test may call it from several threads.
  std::string name = "dxtrade";
  BrokerCapabilities offered;
  std::optional<std::string> order_account;       // order_account_id()
  std::optional<std::string> configured_account;  // configured_account_id()

  // Scripted answers, set before the handle is shared. Unset, an operation
  // every handle must have fails with a configuration error naming it, and
  // one that BrokerHandle answers by default is answered by that default.
  std::function<Result<OrderAck>(const OrderRequest&)> on_place;
  std::function<Result<OrderAck>(const std::string& order_id, const OrderRequest&)> on_modify;
  std::function<Result<OrderAck>(const std::string& account_id, const std::string& order_chain_id)>
      on_cancel;
  std::function<Result<OrderAck>(const std::string& position_code, const std::string& symbol)>
      on_close;
  std::function<Result<std::vector<SymbolSuggest>>(const std::string& text)> on_search_symbol;
  std::function<Result<Instrument>(const std::string& symbol)> on_get_instrument_info;
  std::function<Result<void>(const std::string& account_id)> on_switch_account;
  std::function<Result<void>(const std::vector<std::string>& symbols)> on_subscribe_quotes;
  std::function<Result<std::vector<Position>>()> on_get_positions;
  std::function<Result<std::vector<Order>>()> on_get_orders;
  std::function<Result<void>(std::int64_t from_ms, std::int64_t to_ms)> on_request_order_history;
  std::function<Result<void>(std::int64_t from_ms, std::int64_t to_ms)> on_request_past_orders;
  std::function<Result<FillReport>(const FillQuery&)> on_get_fills;
  std::function<Result<PnlReport>()> on_get_pnl;
  std::function<void()> on_disconnect;

  // Every call so far, in the order they came (new_client_ref, capabilities,
  // broker_name and the two account questions are not recorded).
  std::vector<FakeCall> calls() const;
  std::vector<FakeCall> calls_to(std::string_view operation) const;
  std::size_t count(std::string_view operation) const;
  // Forgets the calls so far, for a test that goes on with the same handle.
  void forget_calls();

  Result<OrderAck> place(const OrderRequest& request) const override;
  Result<OrderAck> modify(const std::string& order_id, const OrderRequest& request) const override;
  Result<OrderAck> cancel(const std::string& account_id,
                          const std::string& order_chain_id) const override;
  Result<OrderAck> close(const std::string& position_code,
                         const std::string& symbol) const override;
  BrokerCapabilities capabilities() const override { return offered; }
  Result<std::vector<SymbolSuggest>> search_symbol(const std::string& text) const override;
  Result<Instrument> get_instrument_info(const std::string& symbol) const override;
  Result<void> switch_account(const std::string& account_id) const override;
  Result<void> subscribe_quotes(const std::vector<std::string>& symbols) const override;
  Result<std::vector<Position>> get_positions() const override;
  Result<std::vector<Order>> get_orders() const override;
  std::string broker_name() const override { return name; }
  Result<void> request_order_history(std::int64_t from_ms, std::int64_t to_ms) const override;
  Result<void> request_past_orders(std::int64_t from_ms, std::int64_t to_ms) const override;
  Result<FillReport> get_fills(const FillQuery& query) const override;
  Result<PnlReport> get_pnl() const override;
  void disconnect() const override;
  std::optional<std::string> order_account_id() const override { return order_account; }
  std::optional<std::string> configured_account_id() const override { return configured_account; }

 private:
  void record(FakeCall call) const;

  mutable std::mutex mutex_;  // guards calls_
  mutable std::vector<FakeCall> calls_;
};

// How a FakeStreamer's producer goes on after its events.
enum class FakeStreamEnd {
  Drop,                         // its sender goes at once: the channel disconnects
  HoldUntilStopped,             // it waits for the stream's stop (or release()), then ends
  HeartbeatsUntilReceiverGone,  // a heartbeat each heartbeat_every until a send fails
  HeartbeatsUntilStopped,       // a heartbeat each heartbeat_every until stopped (or released)
};

struct FakeStreamScript {
  std::optional<Error> start_error;  // start() fails with it, and nothing runs
  std::vector<BrokerEvent> queued;   // waiting in the channel when start() returns
  std::vector<BrokerEvent> events;   // sent by the producer thread, once the gate is open
  FakeStreamEnd end = FakeStreamEnd::Drop;
  // The producer first waits this long for FakeStreamControl::open_gate()
  // (a request the events answer), and ends without its events when it
  // does not come; absent: no gate.
  std::optional<std::chrono::milliseconds> gate;
  // Whether StreamStart::stop is set (it releases the stream).
  bool offers_stop = true;
  std::chrono::milliseconds heartbeat_every{5};
};

// What a test and a FakeStreamer's producer share; any thread.
class FakeStreamControl {
 public:
  // Lets a gated producer send its events.
  void open_gate();
  // Ends a held stream, as a broker closing it; the stream's stop does the same.
  void release();
  bool stop_requested() const;
  // Whether the producer has ended, now or within `timeout`.
  bool producer_ended() const;
  bool wait_producer_ended(std::chrono::milliseconds timeout) const;

  // For the producer.
  bool wait_gate(std::chrono::milliseconds timeout) const;
  void wait_released() const;
  void producer_ending();

 private:
  // Sets one of the flags below and wakes every waiter.
  void set(bool FakeStreamControl::*flag);

  mutable std::mutex mutex_;  // guards the flags below
  mutable std::condition_variable changed_;
  bool gate_open_ = false;
  bool released_ = false;
  bool producer_ended_ = false;
};

class FakeStreamer final : public BrokerStreamer {
 public:
  explicit FakeStreamer(FakeStreamScript script, std::shared_ptr<FakeStreamControl> control =
                                                     std::make_shared<FakeStreamControl>())
      : script_(std::move(script)), control_(std::move(control)) {}

  Result<StreamStart> start() && override;

 private:
  FakeStreamScript script_;
  std::shared_ptr<FakeStreamControl> control_;
};

}  // namespace vexmoor::testsupport
