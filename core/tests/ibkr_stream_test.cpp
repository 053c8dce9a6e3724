// The three stream threads against tws-sim and a scripted gateway, with
// short intervals: their events, their notices, and how they end.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include <fmt/format.h>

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
constexpr const char* kQuotesExit = "[ibkr] market data thread exited\n";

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

  static Stream start(const TwsSim& sim, const std::string& account_id, const LineCollector& lines,
                      std::chrono::milliseconds wait_before_start = 0ms,
                      const std::function<void(IbkrHandle&)>& before_start = {}) {
    return start(test::connect_client(sim), account_id, lines, test::test_options(lines).timing, wait_before_start,
                 before_start);
  }

  static Stream start(std::shared_ptr<tws::Client> client, const std::string& account_id,
                      const LineCollector& lines, const StreamTiming& timing,
                      std::chrono::milliseconds wait_before_start = 0ms,
                      const std::function<void(IbkrHandle&)>& before_start = {}) {
    Stream stream;
    if (!client) return stream;
    auto order_updates = client->order_updates();
    auto pnl = client->pnl(account_id);
    EXPECT_TRUE(order_updates.ok() && pnl.ok());
    if (!order_updates.ok() || !pnl.ok()) return stream;
    auto shutdown = std::make_shared<std::atomic<bool>>(false);
    stream.handle = std::make_shared<IbkrHandle>(std::move(client), account_id, shutdown, lines.sink());
    IbkrStreamer streamer(std::move(*order_updates), std::move(*pnl), stream.handle, shutdown, timing);
    std::this_thread::sleep_for(wait_before_start);
    if (before_start) before_start(*stream.handle);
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
    const auto deadline = std::chrono::steady_clock::now() + test::kWait;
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
void expect_joined(std::thread& producer, const std::function<void()>& unblock) {
  auto joined = std::async(std::launch::async, [&producer] { producer.join(); });
  if (joined.wait_for(test::kWait) != std::future_status::ready) {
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

TEST(IbkrStream, DisconnectEndsEveryThread) {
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

TEST(IbkrStream, DroppedReceiverEndsEveryThread) {
  const auto sim = TwsSim::start(R"({
    "managed_accounts": ["DU1"],
    "pnl": {"interval_ms": 20, "accounts": {"DU1": [{"daily": 1}]}}
  })");
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto stream = Stream::start(*sim, "DU1", lines);
  ASSERT_TRUE(stream.started);
  stream.started->events = make_channel<BrokerEvent>().second;  // the receiver goes away

  // The first failed send stops the stream; the order thread, which sends
  // only on order activity, ends with it and is joined.
  stream.started->producer.join();
  EXPECT_EQ(lines.count(kPollingExit), 1u);
  EXPECT_EQ(lines.count(kOrderExit), 1u);
  EXPECT_EQ(lines.count(kPnlExit), 1u);
  EXPECT_EQ(lines.count(kQuotesExit), 1u);
  EXPECT_TRUE(stream.handle->client().ok());  // the handle stays connected
}

TEST(IbkrStream, StopEndsEveryThreadButKeepsTheHandle) {
  const auto sim = TwsSim::start(R"({
    "managed_accounts": ["DU1"],
    "positions": [{"account": "DU1", "conId": 1, "symbol": "AAPL", "position": 10, "avgCost": 150}],
    "pnl": {"interval_ms": 60000, "accounts": {"DU1": [{"daily": 1}]}}
  })");
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto stream = Stream::start(*sim, "DU1", lines);
  ASSERT_TRUE(stream.started);
  ASSERT_TRUE(stream.next<event::Positions>());
  ASSERT_TRUE(stream.started->stop);

  stream.started->stop();
  stream.started->stop();  // more than once is harmless
  expect_joined(stream.started->producer, [&] { stream.handle->disconnect(); });
  EXPECT_EQ(lines.count(kPollingExit), 1u);
  EXPECT_EQ(lines.count(kOrderExit), 1u);
  EXPECT_EQ(lines.count(kPnlExit), 1u);
  EXPECT_EQ(lines.count(kQuotesExit), 1u);
  stream.until_disconnected();
  auto positions = stream.handle->get_positions();
  ASSERT_TRUE(positions.ok());
  EXPECT_EQ(positions->size(), 1u);
}

TEST(IbkrStream, StopEndsAPollThatGetsNoAnswer) {
  test::ScriptedGateway gateway;  // answers no snapshot request
  LineCollector lines;
  // The gateway's silence would hold a plain wait for ten minutes.
  auto stream = Stream::start(test::connect_client(gateway.address(), std::chrono::minutes(10)), "DU1", lines,
                              test::test_options(lines).timing);
  ASSERT_TRUE(stream.started);
  ASSERT_TRUE(gateway.wait_for_requests("61"));  // reqPositions

  stream.started->stop();
  expect_joined(stream.started->producer, [&] { gateway.drop(); });
  EXPECT_TRUE(events_of<event::Positions>(stream.until_disconnected()).empty());
  // A stopped wait is no failure.
  for (const auto& line : lines.lines()) EXPECT_FALSE(line.starts_with("[ibkr] failed to fetch")) << line;
}

TEST(IbkrStream, LostConnectionEndsTheStreamWithoutAnEmptyPoll) {
  auto sim = TwsSim::start(R"({
    "managed_accounts": ["DU1"],
    "positions": [{"account": "DU1", "conId": 1, "symbol": "AAPL", "position": 10, "avgCost": 150}],
    "pnl": {"interval_ms": 60000, "accounts": {"DU1": [{"daily": 1}]}}
  })");
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto stream = Stream::start(*sim, "DU1", lines);
  ASSERT_TRUE(stream.started);
  ASSERT_TRUE(stream.next<event::Positions>());

  sim.reset();  // the gateway goes away
  const auto events = stream.until_disconnected();
  for (const auto& positions : events_of<event::Positions>(events)) {
    EXPECT_EQ(positions.positions.size(), 1u) << "a poll of a closed connection was sent";
  }
  stream.started->producer.join();
  EXPECT_EQ(lines.count(kPollingExit), 1u);
  EXPECT_EQ(lines.count(kOrderExit), 1u);
  EXPECT_EQ(lines.count(kPnlExit), 1u);
  EXPECT_EQ(lines.count(kQuotesExit), 1u);
}

TEST(IbkrStream, NoticesOfOrdersAndConnectivity) {
  test::ScriptedGateway gateway;
  LineCollector lines;
  auto stream = Stream::start(test::connect_client(gateway.address()), "DU1", lines, test::test_options(lines).timing);
  ASSERT_TRUE(stream.started);
  gateway.send({"4", "2", "12", "201", "Order rejected - reason:Not enough buying power", ""});
  gateway.send({"4", "2", "13", "202", "Order Canceled - reason:", ""});
  gateway.send({"4", "2", "13", "399", "Order Message: Warning: your order will not be placed at the exchange", ""});
  gateway.send({"4", "2", "-1", "1100", "Connectivity between IB and Trader Workstation has been lost.", ""});
  gateway.send({"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm", ""});
  gateway.send({"4", "2", "-1", "1102", "Connectivity between IB and Trader Workstation has been restored - data maintained.", ""});

  using Kind = event::Notice::Kind;
  const std::vector<event::Notice> expected = {
      {Kind::Order, "12", 201, "Order rejected - reason:Not enough buying power"},
      {Kind::Info, "13", 399, "Order Message: Warning: your order will not be placed at the exchange"},
      {Kind::ConnectionLost, "", 1100, "Connectivity between IB and Trader Workstation has been lost."},
      {Kind::Info, "", 2104, "Market data farm connection is OK:usfarm"},
      {Kind::ConnectionRestored, "", 1102,
       "Connectivity between IB and Trader Workstation has been restored - data maintained."},
  };
  std::vector<event::Notice> notices;
  while (notices.size() < expected.size()) {
    auto notice = stream.next<event::Notice>();
    if (!notice) break;
    notices.push_back(std::move(*notice));
  }
  EXPECT_EQ(notices, expected);
  // Connectivity kept: no snapshot is taken again.
  EXPECT_FALSE(gateway.wait_for_requests("16", 1, 300ms));  // reqAllOpenOrders
  stream.stop(lines);
}

TEST(IbkrStream, RejectedOrderGivesItsReasonAndACancelNoNotice) {
  const auto sim = TwsSim::start(R"({
    "managed_accounts": ["DU1"],
    "next_valid_id": 40,
    "order_outcome": {"result": "working",
                      "by_symbol": {"XYZ": {"result": "rejected", "reason": "Not enough buying power"}}}
  })");
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto stream = Stream::start(*sim, "DU1", lines);
  ASSERT_TRUE(stream.started);

  auto placed = stream.handle->place_order("XYZ", "BUY", 5, "LIMIT", 10.0, "DAY", {}, {});
  ASSERT_TRUE(placed.ok()) << placed.error().display();
  const std::string rejected_id = placed->substr(6, placed->find(' ', 6) - 6);
  auto notice = stream.next_notice();
  ASSERT_TRUE(notice);
  EXPECT_EQ(*notice, (event::Notice{event::Notice::Kind::Order, rejected_id, 201,
                                    "Order rejected - reason:Not enough buying power"}));
  auto orders = stream.next<event::Orders>();
  ASSERT_TRUE(orders);
  ASSERT_EQ(orders->orders.size(), 1u);
  EXPECT_EQ(orders->orders[0].order_id, rejected_id);
  while (orders && orders->orders[0].status != "REJECTED") orders = stream.next<event::Orders>();
  ASSERT_TRUE(orders);

  placed = stream.handle->place_order("AAPL", "BUY", 1, "LIMIT", 10.0, "DAY", {}, {});
  ASSERT_TRUE(placed.ok()) << placed.error().display();
  const std::string working_id = placed->substr(6, placed->find(' ', 6) - 6);
  ASSERT_TRUE(stream.handle->cancel_order("DU1", working_id).ok());
  // The cancel's 202 comes right after its Cancelled status.
  bool cancelled = false;
  const auto deadline = std::chrono::steady_clock::now() + test::kWait;
  std::optional<std::chrono::steady_clock::time_point> quiet_after;
  for (;;) {
    auto received = stream.started->events.recv_until(quiet_after.value_or(deadline));
    if (received.status != RecvStatus::Ok) break;
    if (const auto* n = std::get_if<event::Notice>(&*received.value)) {
      EXPECT_NE(n->code, 202) << n->text;
      EXPECT_NE(n->order_id, working_id) << n->text;
    } else if (const auto* o = std::get_if<event::Orders>(&*received.value)) {
      if (o->orders[0].order_id == working_id && o->orders[0].status == "CANCELLED" && !cancelled) {
        cancelled = true;
        quiet_after = std::chrono::steady_clock::now() + 500ms;
      }
    }
  }
  EXPECT_TRUE(cancelled);
  stream.stop(lines);
}

std::vector<test::ScriptedGateway::Fields> answer_snapshots(const test::ScriptedGateway::Fields& request) {
  if (request[0] == "61") {  // reqPositions
    return {{"61", "3", "DU1", "265598", "AAPL", "STK", "", "0.0", "", "", "NASDAQ", "USD", "AAPL", "NMS", "10",
             "150.25"},
            {"62", "1"}};
  }
  if (request[0] == "16") return {{"53", "1"}};  // reqAllOpenOrders: none open
  if (request[0] == "62") {  // reqAccountSummary
    return {{"63", "1", request[2], "DU1", "NetLiquidation", "1000.5", "USD"}, {"64", "1", request[2]}};
  }
  return {};
}

TEST(IbkrStream, DataLostTakesTheSnapshotsAgain) {
  test::ScriptedGateway gateway("DU1", answer_snapshots);
  LineCollector lines;
  StreamTiming timing = test::test_options(lines).timing;
  timing.poll_steps = 100'000;  // no regular poll
  auto stream = Stream::start(test::connect_client(gateway.address()), "DU1", lines, timing);
  ASSERT_TRUE(stream.started);
  gateway.send({"4", "2", "-1", "1101", "Connectivity between IB and Trader Workstation has been restored - data lost.", ""});

  std::vector<BrokerEvent> events;
  const auto deadline = std::chrono::steady_clock::now() + test::kWait;
  while (events_of<event::AccountMetrics>(events).empty()) {
    auto received = stream.started->events.recv_until(deadline);
    if (received.status != RecvStatus::Ok) break;
    events.push_back(std::move(*received.value));
  }
  const auto notices = events_of<event::Notice>(events);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, event::Notice::Kind::ConnectionRestoredDataLost);
  const auto positions = events_of<event::Positions>(events);
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(positions[0].account_id, "DU1");
  ASSERT_EQ(positions[0].positions.size(), 1u);
  EXPECT_EQ(positions[0].positions[0].uid, "DU1-265598");
  const auto orders = events_of<event::Orders>(events);
  ASSERT_EQ(orders.size(), 1u);  // the full list, empty: nothing is open any more
  EXPECT_EQ(orders[0].account_id, "DU1");
  EXPECT_TRUE(orders[0].orders.empty());
  const auto metrics = events_of<event::AccountMetrics>(events);
  ASSERT_EQ(metrics.size(), 1u);
  EXPECT_EQ(metrics[0].metrics.net_liquidation, 1000.5);
  EXPECT_EQ(metrics[0].account_id, "DU1");
  stream.stop(lines);
}

TEST(IbkrStream, PnlKeepsTheLastSummaryWhenAFetchFails) {
  std::atomic<int> summaries{0};
  test::ScriptedGateway gateway("DU1", [&](const test::ScriptedGateway::Fields& request)
                                           -> std::vector<test::ScriptedGateway::Fields> {
    if (request[0] == "92") return {{"94", request[1], "1", "2", "3"}};  // reqPnL: one update
    if (request[0] != "62") return {};
    if (summaries++ == 0) {
      return {{"63", "1", request[2], "DU1", "NetLiquidation", "1000.5", "USD"}, {"64", "1", request[2]}};
    }
    return {{"4", "2", request[2], "322", "Maximum number of account summary requests exceeded", ""}};
  });
  LineCollector lines;
  auto stream = Stream::start(test::connect_client(gateway.address()), "DU1", lines, test::test_options(lines).timing);
  ASSERT_TRUE(stream.started);
  auto first = stream.next<event::AccountMetrics>();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->metrics.net_liquidation, 1000.5);
  EXPECT_EQ(first->metrics.day_net_pl, 1);

  const auto requests = gateway.requests();
  const auto pnl_request = std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r[0] == "92"; });
  ASSERT_NE(pnl_request, requests.end());
  gateway.send({"94", (*pnl_request)[1], "5", "2", "3"});
  auto second = stream.next<event::AccountMetrics>();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->metrics.net_liquidation, 1000.5);
  EXPECT_EQ(second->metrics.day_net_pl, 5);
  EXPECT_EQ(lines.count("[ibkr] failed to fetch account summary: TWS error 322: Maximum number of account summary "
                        "requests exceeded\n"),
            1u);
  stream.stop(lines);
}

// The quotes the events leave in a state, as a front end applies them.
struct QuoteWatch {
  AppState state;
  std::vector<event::Notice> notices;

  // Applies events until `done` holds of the state; false after the wait.
  bool until(Stream& stream, const std::function<bool(const AppState&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + test::kWait;
    while (!done(state)) {
      auto received = stream.started->events.recv_until(deadline);
      if (received.status != RecvStatus::Ok) return false;
      if (const auto* notice = std::get_if<event::Notice>(&*received.value)) {
        if (notice->code < 2100 || notice->code > 2199) notices.push_back(*notice);  // not a farm report
      }
      state.apply(std::move(*received.value));
    }
    return true;
  }
};

bool two_sided(const AppState& state, const std::string& symbol) {
  const auto it = state.quotes.find(symbol);
  return it != state.quotes.end() && it->second.bid && it->second.ask && it->second.last && it->second.time;
}

std::vector<nlohmann::json> market_data_requests(const TwsSim& sim, const std::string& symbol) {
  std::vector<nlohmann::json> found;
  for (auto& request : sim.requests_named("reqMktData")) {
    if (request["fields"]["contract.symbol"] == symbol) found.push_back(std::move(request["fields"]));
  }
  return found;
}

constexpr const char* kQuoteScenario = R"({
  "managed_accounts": ["DU1"],
  "market_data": {"quotes": [
    {"symbol": "AAPL", "bid": 187.43, "ask": 187.45, "bidSize": 300, "askSize": 200, "last": 187.44,
     "lastTimestamp": 1704205800, "close": 185},
    {"symbol": "MSFT", "bid": 410.1, "ask": 410.2, "last": 410.15, "lastTimestamp": 1704205801},
    {"symbol": "TSLA", "subscribed": false, "bid": 240.5, "ask": 240.6, "last": 240.55, "lastTimestamp": 1704205802},
    {"symbol": "NVDA", "subscribed": false, "bid": 480.5, "ask": 480.7, "last": 480.6, "lastTimestamp": 1704205803}
  ]}
})";

TEST(IbkrQuotes, SymbolsAskedBeforeAndAfterStartEachRequestedOnce) {
  const auto sim = TwsSim::start(kQuoteScenario);
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto stream = Stream::start(*sim, "DU1", lines, 0ms, [](IbkrHandle& handle) {
    ASSERT_TRUE(handle.subscribe_quotes({"AAPL", "AAPL"}).ok());
  });
  ASSERT_TRUE(stream.started);
  ASSERT_TRUE(stream.handle->subscribe_quotes({"MSFT", "AAPL"}).ok());

  QuoteWatch watch;
  ASSERT_TRUE(watch.until(stream, [](const AppState& s) { return two_sided(s, "AAPL") && two_sided(s, "MSFT"); }));
  const PriceQuote& aapl = watch.state.quotes.at("AAPL");
  EXPECT_EQ(aapl.bid, 187.43);
  EXPECT_EQ(aapl.ask, 187.45);
  EXPECT_EQ(aapl.last, 187.44);
  EXPECT_EQ(watch.state.quotes.at("MSFT").bid, 410.1);
  EXPECT_TRUE(watch.notices.empty());

  const auto asked = market_data_requests(*sim, "AAPL");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["contract.secType"], "STK");
  EXPECT_EQ(asked[0]["contract.exchange"], "SMART");
  EXPECT_EQ(asked[0]["contract.currency"], "USD");
  EXPECT_EQ(asked[0]["snapshot"], false);
  EXPECT_EQ(asked[0]["genericTickList"], "");
  EXPECT_EQ(market_data_requests(*sim, "MSFT").size(), 1u);
  EXPECT_TRUE(sim->requests_named("reqMarketDataType").empty());  // live data needs no switch
  stream.stop(lines);
}

TEST(IbkrQuotes, EachTickSendsWhatItChanged) {
  const auto sim = TwsSim::start(kQuoteScenario);
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto stream = Stream::start(*sim, "DU1", lines);
  ASSERT_TRUE(stream.started);
  const auto before = std::chrono::system_clock::now();
  ASSERT_TRUE(stream.handle->subscribe_quotes({"AAPL"}).ok());

  std::vector<PriceQuote> quotes;
  while (quotes.size() < 4) {
    auto quote = stream.next<event::Quote>();
    ASSERT_TRUE(quote) << quotes.size() << " quotes";
    quotes.push_back(quote->quote);
  }
  const auto received_ms = std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count();
  // bid, ask and last, each at its receive time; then the last trade's time.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(quotes[i].symbol, "AAPL");
    EXPECT_EQ(quotes[i].bid.has_value(), i == 0);
    EXPECT_EQ(quotes[i].ask.has_value(), i == 1);
    EXPECT_EQ(quotes[i].last.has_value(), i == 2);
    ASSERT_TRUE(quotes[i].time);
    EXPECT_GE(*quotes[i].time, received_ms);
  }
  EXPECT_EQ(quotes[3], (PriceQuote{std::nullopt, std::nullopt, std::nullopt, 1704205800000, "AAPL"}));
  stream.stop(lines);
}

TEST(IbkrQuotes, NoRealTimeSubscriptionSwitchesToDelayedDataOnce) {
  const auto sim = TwsSim::start(kQuoteScenario);
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto stream = Stream::start(*sim, "DU1", lines, 0ms, [](IbkrHandle& handle) {
    ASSERT_TRUE(handle.subscribe_quotes({"TSLA", "AAPL"}).ok());
  });
  ASSERT_TRUE(stream.started);
  QuoteWatch watch;
  ASSERT_TRUE(watch.until(stream, [](const AppState& s) { return two_sided(s, "TSLA") && two_sided(s, "AAPL"); }));
  EXPECT_EQ(watch.state.quotes.at("TSLA").bid, 240.5);

  // A symbol asked once delayed data is in effect gets it at once.
  ASSERT_TRUE(stream.handle->subscribe_quotes({"NVDA"}).ok());
  ASSERT_TRUE(watch.until(stream, [](const AppState& s) { return two_sided(s, "NVDA"); }));
  EXPECT_EQ(watch.state.quotes.at("NVDA").ask, 480.7);

  const auto switched = sim->requests_named("reqMarketDataType");
  ASSERT_EQ(switched.size(), 1u);
  EXPECT_EQ(switched[0]["fields"]["marketDataType"], 3);
  const auto tsla = market_data_requests(*sim, "TSLA");
  ASSERT_EQ(tsla.size(), 2u);  // refused with 354, then asked again
  EXPECT_NE(tsla[0]["reqId"], tsla[1]["reqId"]);
  EXPECT_EQ(market_data_requests(*sim, "AAPL").size(), 1u);
  EXPECT_EQ(market_data_requests(*sim, "NVDA").size(), 1u);
  for (const char* symbol : {"TSLA", "NVDA"}) {
    const std::string said = fmt::format("No real-time market data subscription for {}: quotes are delayed", symbol);
    EXPECT_EQ(lines.count("[ibkr] " + fmt::format("no real-time market data subscription for {}: quotes are delayed\n",
                                                  symbol)),
              1u);
    EXPECT_EQ(std::count_if(watch.notices.begin(), watch.notices.end(),
                            [&](const event::Notice& n) { return n.kind == event::Notice::Kind::Info && n.text == said; }),
              1);
  }
  EXPECT_EQ(lines.count("[ibkr] no real-time market data subscription for AAPL: quotes are delayed\n"), 0u);
  stream.stop(lines);
}

TEST(IbkrQuotes, RefusedSymbolIsSaidAndMayBeAskedAgain) {
  const auto sim = TwsSim::start(kQuoteScenario);
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto stream = Stream::start(*sim, "DU1", lines);
  ASSERT_TRUE(stream.started);
  const std::string said = "[ibkr] no market data for NOPE: TWS error 200: No security definition has been found "
                           "for the request\n";
  ASSERT_TRUE(stream.handle->subscribe_quotes({"NOPE"}).ok());
  auto notice = stream.next_notice();
  ASSERT_TRUE(notice);
  EXPECT_EQ(*notice, (event::Notice{event::Notice::Kind::Info, "", 200,
                                    "No market data for NOPE: TWS error 200: No security definition has been found "
                                    "for the request"}));
  EXPECT_TRUE(lines.wait_for(said));
  ASSERT_TRUE(stream.handle->subscribe_quotes({"NOPE"}).ok());
  EXPECT_TRUE(lines.wait_for(said, 2));
  EXPECT_EQ(market_data_requests(*sim, "NOPE").size(), 2u);
  EXPECT_TRUE(sim->requests_named("reqMarketDataType").empty());
  // The refusal was no order's.
  stream.stop(lines);
}

TEST(IbkrQuotes, DataLostAsksForEveryQuoteAgain) {
  const auto sim = TwsSim::start(R"({
    "managed_accounts": ["DU1"],
    "market_data": {"quotes": [{"symbol": "AAPL", "bid": 187.43, "ask": 187.45, "last": 187.44}]},
    "connectivity_notices": [{"delay_ms": 1500, "code": 1101}]
  })");
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto stream = Stream::start(*sim, "DU1", lines, 0ms, [](IbkrHandle& handle) {
    ASSERT_TRUE(handle.subscribe_quotes({"AAPL"}).ok());
  });
  ASSERT_TRUE(stream.started);
  auto notice = stream.next_notice();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->kind, event::Notice::Kind::ConnectionRestoredDataLost);
  QuoteWatch watch;  // fresh: the quotes after the notice
  ASSERT_TRUE(watch.until(stream, [](const AppState& s) { return s.quotes.contains("AAPL"); }));
  const auto asked = market_data_requests(*sim, "AAPL");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_NE(asked[0]["reqId"], asked[1]["reqId"]);
  ASSERT_TRUE(sim->wait_for_requests("reqAllOpenOrders"));
  ASSERT_TRUE(sim->wait_for_requests("reqAccountSummary"));
  stream.stop(lines);
}

}  // namespace
}  // namespace vexmoor::ibkr
