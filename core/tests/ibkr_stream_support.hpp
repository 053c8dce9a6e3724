// A stream of the IBKR adapter as connect makes it, on a client of tws-sim
// or of a scripted gateway, for the stream and quote tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "ibkr/streamer.hpp"
#include "ibkr_test_support.hpp"

namespace vexmoor::ibkr::test {

using namespace std::chrono_literals;

inline constexpr const char* kPollingExit = "[ibkr] position polling thread exited\n";
inline constexpr const char* kOrderExit = "[ibkr] order stream thread exited\n";
inline constexpr const char* kPnlExit = "[ibkr] P&L stream thread exited\n";
inline constexpr const char* kQuotesExit = "[ibkr] market data thread exited\n";

// A handle and a streamer on one client of the simulator, as connect makes them.
struct Stream {
  std::shared_ptr<IbkrHandle> handle;
  std::optional<StreamStart> started;

  Stream() = default;
  Stream(Stream&&) = default;
  // A test that failed half-way still ends its threads.
  ~Stream() {
    if (!started || !started->producer.joinable()) return;
    started->stop();
    started->producer.join();
  }

  static Stream start(const TwsSim& sim, const std::string& account_id,
                      std::chrono::milliseconds wait_before_start = 0ms,
                      const std::function<void(IbkrHandle&)>& before_start = {}) {
    return start(connect_client(sim), account_id, test_options().timing, wait_before_start,
                 before_start);
  }

  static Stream start(std::shared_ptr<tws::Client> client, const std::string& account_id,
                      const StreamTiming& timing, std::chrono::milliseconds wait_before_start = 0ms,
                      const std::function<void(IbkrHandle&)>& before_start = {}) {
    Stream stream;
    if (!client) return stream;
    auto order_updates = client->order_updates();
    auto pnl = client->pnl(account_id);
    EXPECT_TRUE(order_updates.ok() && pnl.ok());
    if (!order_updates.ok() || !pnl.ok()) return stream;
    auto shutdown = std::make_shared<std::atomic<bool>>(false);
    stream.handle = std::make_shared<IbkrHandle>(std::move(client), account_id, shutdown);
    IbkrStreamer streamer(std::move(*order_updates), std::move(*pnl), stream.handle, shutdown,
                          timing);
    std::this_thread::sleep_for(wait_before_start);
    if (before_start) before_start(*stream.handle);
    auto started = std::move(streamer).start();
    EXPECT_TRUE(started.ok());
    if (started.ok()) stream.started.emplace(std::move(*started));
    return stream;
  }

  // The next event of kind T, skipping others; nothing after the time-out.
  template <class T>
  std::optional<T> next(std::chrono::milliseconds timeout = kWait) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto received = started->events.recv_until(deadline);
      if (received.status != RecvStatus::Ok) return std::nullopt;
      if (auto* event = std::get_if<T>(&*received.value)) return std::move(*event);
    }
  }

  // The next notice that is not a data farm report (the gateway sends
  // those at connect, and they may reach the stream).
  std::optional<event::Notice> next_notice() {
    for (;;) {
      auto notice = next<event::Notice>();
      if (!notice || notice->code < 2100 || notice->code > 2199) return notice;
    }
  }

  // Every event until the channel reports Disconnected; fails the test
  // when it does not come in time.
  std::vector<BrokerEvent> until_disconnected() {
    std::vector<BrokerEvent> events;
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    for (;;) {
      auto received = started->events.recv_until(deadline);
      if (received.status == RecvStatus::Disconnected) return events;
      if (received.status != RecvStatus::Ok) {
        ADD_FAILURE() << "the channel is still connected";
        return events;
      }
      events.push_back(std::move(*received.value));
    }
  }

  // Disconnects and waits for all four threads to end.
  void stop(const LineCollector& lines) {
    handle->disconnect();
    if (started->producer.joinable()) started->producer.join();
    EXPECT_TRUE(lines.wait_for(kOrderExit));
    EXPECT_TRUE(lines.wait_for(kPnlExit));
    EXPECT_TRUE(lines.wait_for(kQuotesExit));
  }
};

// Joins the producer, failing the test when that takes longer than a wait
// that only a missed stop would exceed; `unblock` then ends it anyway.
inline void expect_joined(std::thread& producer, const std::function<void()>& unblock) {
  auto joined = std::async(std::launch::async, [&producer] { producer.join(); });
  if (joined.wait_for(kWait) != std::future_status::ready) {
    ADD_FAILURE() << "the producer did not end after the stop";
    unblock();
  }
  joined.wait();
}

template <class T>
std::vector<T> events_of(const std::vector<BrokerEvent>& events) {
  std::vector<T> out;
  for (const auto& event : events) {
    if (const auto* e = std::get_if<T>(&event)) out.push_back(*e);
  }
  return out;
}

}  // namespace vexmoor::ibkr::test
