// The three stream threads against tws-sim, with short intervals.
#include <gtest/gtest.h>

#include <thread>

#include "ibkr/streamer.hpp"
#include "ibkr_test_support.hpp"

namespace vexmoor::ibkr {
namespace {

using namespace std::chrono_literals;
using test::LineCollector;
using test::TwsSim;

constexpr const char* kPollingExit = "[ibkr] position polling thread exited\n";
constexpr const char* kOrderExit = "[ibkr] order stream thread exited\n";
constexpr const char* kPnlExit = "[ibkr] P&L stream thread exited\n";

// A handle and a streamer on one client of the simulator, as connect makes them.
struct Stream {
  std::shared_ptr<IbkrHandle> handle;
  std::optional<StreamStart> started;

  static Stream start(const TwsSim& sim, const std::string& account_id, const LineCollector& lines,
                      std::chrono::milliseconds wait_before_start = 0ms) {
    Stream stream;
    auto client = test::connect_client(sim);
    if (!client) return stream;
    auto order_updates = client->order_updates();
    auto pnl = client->pnl(account_id);
    EXPECT_TRUE(order_updates.ok() && pnl.ok());
    if (!order_updates.ok() || !pnl.ok()) return stream;
    auto shutdown = std::make_shared<std::atomic<bool>>(false);
    stream.handle = std::make_shared<IbkrHandle>(std::move(client), account_id, shutdown, lines.sink());
    IbkrStreamer streamer(std::move(*order_updates), std::move(*pnl), stream.handle, shutdown,
                          test::test_options(lines).timing);
    std::this_thread::sleep_for(wait_before_start);
    auto started = std::move(streamer).start();
    EXPECT_TRUE(started.ok());
    if (started.ok()) stream.started.emplace(std::move(*started));
    return stream;
  }

  // The next event of kind T, skipping others; nothing after the time-out.
  template <class T>
  std::optional<T> next(std::chrono::milliseconds timeout = test::kWait) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto received = started->events.recv_until(deadline);
      if (received.status != RecvStatus::Ok) return std::nullopt;
      if (auto* event = std::get_if<T>(&*received.value)) return std::move(*event);
    }
  }

  // Disconnects and waits for all three threads to end.
  void stop(const LineCollector& lines) {
    handle->disconnect();
    if (started->producer.joinable()) started->producer.join();
    EXPECT_TRUE(lines.wait_for(kOrderExit));
    EXPECT_TRUE(lines.wait_for(kPnlExit));
  }
};

TEST(IbkrStream, PollsFollowTheAccountWhileMetricsKeepTheirs) {
  const auto sim = TwsSim::start(R"({
    "managed_accounts": ["DU1", "DU2"],
    "positions": [{"account": "DU1", "conId": 1, "symbol": "AAPL", "position": 10, "avgCost": 150}],
    "pnl": {"interval_ms": 20, "accounts": {"DU1": [{"daily": 1, "unrealized": 2, "realized": 3}]}}
  })");
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto stream = Stream::start(*sim, "DU1", lines);
  ASSERT_TRUE(stream.started);

  auto positions = stream.next<event::Positions>();
  ASSERT_TRUE(positions);
  EXPECT_EQ(positions->account_id, "DU1");
  ASSERT_EQ(positions->positions.size(), 1u);
  EXPECT_EQ(positions->positions[0].symbol, "AAPL");

  ASSERT_TRUE(stream.handle->switch_account("DU2").ok());
  // Polls queued or under way may still be for DU1; later ones are for DU2,
  // sent although DU2 holds nothing.
  while (positions && positions->account_id != "DU2") positions = stream.next<event::Positions>();
  ASSERT_TRUE(positions);
  EXPECT_EQ(positions->account_id, "DU2");
  EXPECT_TRUE(positions->positions.empty());

  auto metrics = stream.next<event::AccountMetrics>();
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metrics->account_id, "DU1");
  stream.stop(lines);
}

TEST(IbkrStream, OrderEventsCarryStoredStatuses) {
  const auto sim = TwsSim::start(R"({
    "managed_accounts": ["DU1"],
    "pushed_orders": [
      {"delay_ms": 1000, "send": "status_only",
       "order": {"orderId": 5, "symbol": "AAPL", "action": "BUY", "totalQuantity": 10, "orderType": "LMT",
                 "lmtPrice": 150, "status": "Submitted", "filled": 2, "avgFillPrice": 149.5}},
      {"delay_ms": 1050, "send": "open_only",
       "order": {"orderId": 5, "symbol": "AAPL", "action": "BUY", "totalQuantity": 10, "orderType": "LMT",
                 "lmtPrice": 150, "status": "PreSubmitted"}},
      {"delay_ms": 1100, "send": "both",
       "order": {"orderId": 6, "account": "DU9", "symbol": "MSFT", "action": "SELL", "totalQuantity": 1,
                 "orderType": "MKT", "status": "Filled", "filled": 1}}
    ]
  })");
  ASSERT_TRUE(sim);
  LineCollector lines;
  // What arrives before start is waiting in the subscription.
  auto stream = Stream::start(*sim, "DU1", lines, 1500ms);
  ASSERT_TRUE(stream.started);

  auto first = stream.next<event::Orders>();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->account_id, "DU1");
  ASSERT_EQ(first->orders.size(), 1u);
  const Order& order5 = first->orders[0];
  EXPECT_EQ(order5.order_id, "5");
  EXPECT_EQ(order5.status, "WORKING");  // from the stored status, not the open order's
  EXPECT_EQ(order5.filled_quantity, 2);
  EXPECT_EQ(order5.remaining_quantity, 8);
  EXPECT_EQ(order5.average_price, 149.5);

  auto open6 = stream.next<event::Orders>();
  ASSERT_TRUE(open6);
  ASSERT_EQ(open6->orders.size(), 1u);
  EXPECT_EQ(open6->account_id, "DU1");  // the handle's account, not the order's
  EXPECT_EQ(open6->orders[0].account, "DU9");
  EXPECT_EQ(open6->orders[0].filled_quantity, std::nullopt);

  auto status6 = stream.next<event::Orders>();
  ASSERT_TRUE(status6);
  ASSERT_EQ(status6->orders.size(), 1u);
  EXPECT_EQ(status6->orders[0].status, "FILLED");
  EXPECT_EQ(status6->orders[0].filled_quantity, 1);
  stream.stop(lines);
}

AccountMetrics pnl_only(double daily, std::optional<double> unrealized, double realized) {
  AccountMetrics metrics;
  metrics.open_pl = unrealized;
  metrics.day_closed_pl = realized;
  metrics.day_net_pl = daily;
  return metrics;
}

TEST(IbkrStream, PnlMetricsWithAndWithoutSummary) {
  const auto sim = TwsSim::start(R"({
    "managed_accounts": ["DU1", "DU2"],
    "account_summary": {"DU1": {"rows": [{"tag": "NetLiquidation", "value": 1000},
                                         {"tag": "EquityWithLoanValue", "value": 900}],
                                "ledger": [{"tag": "UnrealizedPnL", "value": 77, "currency": "BASE"}]}},
    "pnl": {"interval_ms": 50, "accounts": {"DU1": [{"daily": 10.5, "unrealized": -2, "realized": 4}],
                                           "DU2": [{"daily": 1, "unrealized": 2}]}}
  })");
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto with_summary = Stream::start(*sim, "DU1", lines);
  ASSERT_TRUE(with_summary.started);
  auto metrics = with_summary.next<event::AccountMetrics>();
  ASSERT_TRUE(metrics);
  AccountMetrics expected = pnl_only(10.5, -2, 4);
  expected.net_liquidation = 1000;
  expected.equity = 900;
  EXPECT_EQ(metrics->metrics, expected);
  EXPECT_EQ(metrics->account_id, "DU1");
  with_summary.stop(lines);

  LineCollector other_lines;
  auto without_summary = Stream::start(*sim, "DU2", other_lines);
  ASSERT_TRUE(without_summary.started);
  metrics = without_summary.next<event::AccountMetrics>();
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metrics->metrics, pnl_only(1, 2, 0.0));  // no realized figure: 0
  without_summary.stop(other_lines);
}

TEST(IbkrStream, PnlOfAnOldServerHasOnlyTheDailyFigure) {
  const auto sim = TwsSim::start(R"({
    "server_version": 128,
    "managed_accounts": ["DU1"],
    "pnl": {"interval_ms": 50, "accounts": {"DU1": [{"daily": -7.25, "unrealized": 2, "realized": 3}]}}
  })");
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto stream = Stream::start(*sim, "DU1", lines);
  ASSERT_TRUE(stream.started);
  auto metrics = stream.next<event::AccountMetrics>();
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metrics->metrics, pnl_only(-7.25, std::nullopt, 0.0));
  stream.stop(lines);
}

TEST(IbkrStream, DisconnectEndsAllThreeThreads) {
  const auto sim = TwsSim::start(R"({
    "managed_accounts": ["DU1"],
    "pnl": {"interval_ms": 60000, "accounts": {"DU1": [{"daily": 1}]}}
  })");
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto stream = Stream::start(*sim, "DU1", lines);
  ASSERT_TRUE(stream.started);
  ASSERT_TRUE(stream.next<event::Positions>());

  stream.stop(lines);  // the P&L thread is waiting for an update a minute away
  EXPECT_EQ(lines.count(kPollingExit), 1u);
  EXPECT_EQ(lines.count("[ibkr] disconnect: client dropped, subscriptions will unblock\n"), 1u);
  // Every sending end is gone with its thread.
  const auto after = std::chrono::steady_clock::now() + test::kWait;
  Received<BrokerEvent> last{RecvStatus::Ok, std::nullopt};
  while (last.status == RecvStatus::Ok) last = stream.started->events.recv_until(after);
  EXPECT_EQ(last.status, RecvStatus::Disconnected);
}

TEST(IbkrStream, DroppedReceiverEndsTheSendersButNotTheOrderThread) {
  const auto sim = TwsSim::start(R"({
    "managed_accounts": ["DU1"],
    "pnl": {"interval_ms": 20, "accounts": {"DU1": [{"daily": 1}]}}
  })");
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto stream = Stream::start(*sim, "DU1", lines);
  ASSERT_TRUE(stream.started);
  stream.started->events = make_channel<BrokerEvent>().second;  // the receiver goes away

  EXPECT_TRUE(lines.wait_for(kPollingExit));
  EXPECT_TRUE(lines.wait_for(kPnlExit));
  stream.started->producer.join();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(lines.count(kOrderExit), 0u);  // it sends only on order activity

  stream.handle->disconnect();
  EXPECT_TRUE(lines.wait_for(kOrderExit));
}

}  // namespace
}  // namespace vexmoor::ibkr
