/*
 * Stands in for a broker in tests, in two halves. Each broker operation on the handle first
 * records its name, then answers from the matching on_ hook; without a hook it either reports a
 * configuration error or falls back to the BrokerHandle base class. The stream half plays a
 * script: start() queues some events, then a producer thread sends the rest and ends in the
 * scripted way. FakeStreamControl is the state the test shares with that thread: flags under one
 * mutex, with a condition variable that signals each change.
 */
#include "vexmoor/testsupport/fake_broker.hpp"

#include <algorithm>
#include <thread>

namespace vexmoor::testsupport {
namespace {

Error not_scripted(std::string_view operation) {
  return Error::config("the fake broker has no answer for " + std::string(operation));
}

}  // namespace

// Const because the broker operations are const; it changes calls_ all the same, under the lock,
// so calls from several threads are kept in the order they take it.
void FakeBrokerHandle::record(FakeCall call) const {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

std::vector<FakeCall> FakeBrokerHandle::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<FakeCall> FakeBrokerHandle::calls_to(std::string_view operation) const {
  std::vector<FakeCall> matching;
  // calls() gives a temporary copy that lives for the whole loop, so moving entries out of it
  // leaves the real log untouched.
  for (FakeCall& call : calls()) {
    if (call.operation == operation) matching.push_back(std::move(call));
  }
  return matching;
}

void FakeBrokerHandle::forget_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

std::size_t FakeBrokerHandle::count(std::string_view operation) const {
  return calls_to(operation).size();
}

// The call is logged before the hook runs, so a refused call counts too. record() has released the
// mutex by then, so the hook may itself read calls() or count().
Result<OrderAck> FakeBrokerHandle::place(const OrderRequest& request) const {
  record({"place", {}, request});
  return on_place ? on_place(request) : not_scripted("place");
}

Result<OrderAck> FakeBrokerHandle::modify(const std::string& order_id,
                                          const OrderRequest& request) const {
  record({"modify", {order_id}, request});
  return on_modify ? on_modify(order_id, request) : BrokerHandle::modify(order_id, request);
}

Result<OrderAck> FakeBrokerHandle::cancel(const std::string& account_id,
                                          const std::string& order_chain_id) const {
  record({"cancel", {account_id, order_chain_id}, std::nullopt});
  return on_cancel ? on_cancel(account_id, order_chain_id) : not_scripted("cancel");
}

Result<OrderAck> FakeBrokerHandle::close(const std::string& position_code,
                                         const std::string& symbol) const {
  record({"close", {position_code, symbol}, std::nullopt});
  return on_close ? on_close(position_code, symbol) : not_scripted("close");
}

Result<std::vector<SymbolSuggest>> FakeBrokerHandle::search_symbol(const std::string& text) const {
  record({"search_symbol", {text}, std::nullopt});
  return on_search_symbol ? on_search_symbol(text) : not_scripted("search_symbol");
}

Result<Instrument> FakeBrokerHandle::get_instrument_info(const std::string& symbol) const {
  record({"get_instrument_info", {symbol}, std::nullopt});
  return on_get_instrument_info ? on_get_instrument_info(symbol)
                                : not_scripted("get_instrument_info");
}

Result<void> FakeBrokerHandle::switch_account(const std::string& account_id) const {
  record({"switch_account", {account_id}, std::nullopt});
  return on_switch_account ? on_switch_account(account_id) : not_scripted("switch_account");
}

Result<void> FakeBrokerHandle::subscribe_quotes(const std::vector<std::string>& symbols) const {
  record({"subscribe_quotes", symbols, std::nullopt});
  return on_subscribe_quotes ? on_subscribe_quotes(symbols)
                             : BrokerHandle::subscribe_quotes(symbols);
}

Result<std::vector<Position>> FakeBrokerHandle::get_positions() const {
  record({"get_positions", {}, std::nullopt});
  return on_get_positions ? on_get_positions() : BrokerHandle::get_positions();
}

Result<std::vector<Order>> FakeBrokerHandle::get_orders() const {
  record({"get_orders", {}, std::nullopt});
  return on_get_orders ? on_get_orders() : BrokerHandle::get_orders();
}

Result<void> FakeBrokerHandle::request_order_history(std::int64_t from_ms,
                                                     std::int64_t to_ms) const {
  // Both bounds are logged as decimal text: from_ms 1000 and to_ms 2000 appear as the arguments
  // "1000" and "2000".
  record({"request_order_history", {std::to_string(from_ms), std::to_string(to_ms)}, std::nullopt});
  return on_request_order_history ? on_request_order_history(from_ms, to_ms)
                                  : BrokerHandle::request_order_history(from_ms, to_ms);
}

Result<void> FakeBrokerHandle::request_past_orders(std::int64_t from_ms, std::int64_t to_ms) const {
  record({"request_past_orders", {std::to_string(from_ms), std::to_string(to_ms)}, std::nullopt});
  return on_request_past_orders ? on_request_past_orders(from_ms, to_ms)
                                : BrokerHandle::request_past_orders(from_ms, to_ms);
}

Result<FillReport> FakeBrokerHandle::get_fills(const FillQuery& query) const {
  // The log holds the operation without the query; a test that cares about the query has to look
  // at it in on_get_fills.
  record({"get_fills", {}, std::nullopt});
  return on_get_fills ? on_get_fills(query) : BrokerHandle::get_fills(query);
}

Result<PnlReport> FakeBrokerHandle::get_pnl() const {
  record({"get_pnl", {}, std::nullopt});
  return on_get_pnl ? on_get_pnl() : BrokerHandle::get_pnl();
}

void FakeBrokerHandle::disconnect() const {
  record({"disconnect", {}, std::nullopt});
  if (on_disconnect) {
    on_disconnect();
  } else {
    BrokerHandle::disconnect();
  }
}

// Takes a pointer to member so that the three flags share one way of being raised. The flag
// changes under the mutex, so a waiter cannot miss it between testing its condition and going to
// sleep. notify_all is needed because threads waiting for different flags share one condition
// variable.
void FakeStreamControl::set(bool FakeStreamControl::*flag) {
  {
    std::lock_guard lock(mutex_);
    this->*flag = true;
  }
  changed_.notify_all();
}

void FakeStreamControl::open_gate() { set(&FakeStreamControl::gate_open_); }

void FakeStreamControl::release() { set(&FakeStreamControl::released_); }

bool FakeStreamControl::stop_requested() const {
  std::lock_guard lock(mutex_);
  return released_;
}

bool FakeStreamControl::producer_ended() const {
  std::lock_guard lock(mutex_);
  return producer_ended_;
}

bool FakeStreamControl::wait_producer_ended(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return producer_ended_; });
}

bool FakeStreamControl::wait_gate(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return gate_open_; });
}

void FakeStreamControl::wait_released() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return released_; });
}

void FakeStreamControl::producer_ending() { set(&FakeStreamControl::producer_ended_); }

Result<StreamStart> FakeStreamer::start() && {
  if (script_.start_error) return *script_.start_error;
  auto [sender, receiver] = make_event_channel();
  // Sent before the thread starts, so these events are already in the channel when start()
  // returns, whatever the gate does.
  for (BrokerEvent& event : script_.queued) sender.send(std::move(event));
  // Copied out now because script_ is moved into the thread's lambda below.
  const bool offers_stop = script_.offers_stop;
  std::thread producer(
      [script = std::move(script_), sender = std::move(sender), control = control_]() mutable {
        const auto play = [&] {
          if (script.gate && !control->wait_gate(*script.gate)) return;  // the request never came
          for (BrokerEvent& event : script.events) {
            if (!sender.send(std::move(event))) return;
          }
          switch (script.end) {
            case FakeStreamEnd::Drop:
              return;
            case FakeStreamEnd::HoldUntilStopped:
              // The sender stays alive during this wait, so the receiver sees a silent but open
              // channel.
              control->wait_released();
              return;
            case FakeStreamEnd::HeartbeatsUntilReceiverGone:
              while (sender.send(event::Heartbeat{}))
                std::this_thread::sleep_for(script.heartbeat_every);
              return;
            case FakeStreamEnd::HeartbeatsUntilStopped:
              // The result of the send is ignored: only release() ends this loop, even when the
              // receiver has gone.
              while (!control->stop_requested()) {
                sender.send(event::Heartbeat{});
                std::this_thread::sleep_for(script.heartbeat_every);
              }
              return;
          }
        };
        // The returns inside play leave only that lambda, so each ending still comes through the
        // two steps below.
        play();
        // The sender goes before the producer counts as ended.
        { BrokerEventSender gone = std::move(sender); }
        control->producer_ending();
      });
  std::function<void()> stop;
  // stop only raises the released flag and does not join; the thread is handed to the caller. It
  // stays empty when the script offers no stop.
  if (offers_stop) stop = [control = control_] { control->release(); };
  return StreamStart{std::move(receiver), std::move(producer), std::move(stop)};
}

}  // namespace vexmoor::testsupport
