// The stream threads against tws-sim and a scripted gateway, with short
// intervals: their events, their notices, and how they end.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "ibkr/connect_options.hpp"
#include "ibkr_stream_support.hpp"
#include "order_requests.hpp"

namespace vexmoor::ibkr {
namespace {

using namespace std::chrono_literals;
using test::events_of;
using test::expect_joined;
using test::kOrderExit;
using test::kPnlExit;
using test::kPollingExit;
using test::kQuotesExit;
using test::LineCollector;
using test::Stream;
using test::TwsSim;

// The order of `id` in an Orders event; nullptr when the list lacks it.
const Order* order_in(const event::Orders& orders, const std::string& id) {
  const auto found = std::find_if(orders.orders.begin(), orders.orders.end(),
                                  [&](const Order& order) { return order.order_id == id; });
  return found == orders.orders.end() ? nullptr : &*found;
}

TEST(IbkrStream, PollsFollowTheAccountWhileMetricsKeepTheirs) {
  const auto sim = TwsSim::start(R"({
    "managed_accounts": ["DU1", "DU2"],
    "positions": [{"account": "DU1", "conId": 1, "symbol": "AAPL", "position": 10, "avgCost": 150}],
    "pnl": {"interval_ms": 20, "accounts": {"DU1": [{"daily": 1, "unrealized": 2, "realized": 3}]}}
  })");
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto stream = Stream::start(*sim, "DU1");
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
  auto stream = Stream::start(*sim, "DU1", 1500ms);
  ASSERT_TRUE(stream.started);

  // The status before any open order report: the order is listed with what
  // the status tells.
  auto status5 = stream.next<event::Orders>();
  ASSERT_TRUE(status5);
  ASSERT_EQ(status5->orders.size(), 1u);
  EXPECT_EQ(status5->orders[0].order_id, "5");
  EXPECT_EQ(status5->orders[0].status, "WORKING");
  EXPECT_EQ(status5->orders[0].filled_quantity, 2);
  EXPECT_EQ(status5->orders[0].instrument, std::nullopt);

  // The open order report completes it.
  auto first = stream.next<event::Orders>();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->account_id, "DU1");
  ASSERT_EQ(first->orders.size(), 1u);
  const Order order5 = first->orders[0];
  EXPECT_EQ(order5.order_id, "5");
  EXPECT_EQ(order5.status, "WORKING");  // from the stored status, not the open order's
  EXPECT_EQ(order5.filled_quantity, 2);
  EXPECT_EQ(order5.remaining_quantity, 8);
  EXPECT_EQ(order5.average_price, 149.5);

  // Every event carries the whole list: a new order comes at the end.
  auto open6 = stream.next<event::Orders>();
  ASSERT_TRUE(open6);
  ASSERT_EQ(open6->orders.size(), 2u);
  EXPECT_EQ(open6->orders[0], order5);
  EXPECT_EQ(open6->account_id, "DU1");  // the handle's account, not the order's
  EXPECT_EQ(open6->orders[1].account, "DU9");
  EXPECT_EQ(open6->orders[1].filled_quantity, std::nullopt);

  auto status6 = stream.next<event::Orders>();
  ASSERT_TRUE(status6);
  ASSERT_EQ(status6->orders.size(), 2u);
  EXPECT_EQ(status6->orders[0], order5);
  EXPECT_EQ(status6->orders[1].status, "FILLED");
  EXPECT_EQ(status6->orders[1].filled_quantity, 1);
  stream.stop(lines);
}

// As the cancel command does it: the cancel waits for its answer, and the
// stream starts after it. The Cancelled status, waiting in the subscription,
// is about an order of the connect's snapshot, and the event that carries it
// still holds the snapshot's other order.
TEST(IbkrStream, OrdersOfTheSnapshotTakeTheirStatusesInTheWholeList) {
  const auto sim = TwsSim::start(R"({
    "managed_accounts": ["DU1"],
    "open_orders": [{"orderId": 3, "account": "DU1", "symbol": "MSFT", "action": "BUY", "totalQuantity": 1,
                     "orderType": "LMT", "lmtPrice": 10, "status": "Submitted"},
                    {"orderId": 4, "account": "DU1", "symbol": "AAPL", "action": "SELL", "totalQuantity": 2,
                     "orderType": "LMT", "lmtPrice": 200, "status": "Submitted"}]
  })");
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto session = connect(sim->config(), test::test_options());
  ASSERT_TRUE(session.ok()) << session.error().display();
  const std::vector<Order> snapshot = session->state.orders;
  ASSERT_EQ(snapshot.size(), 2u);

  ASSERT_TRUE(session->handle->cancel("DU1", "3").ok());
  auto started = std::move(*session->streamer).start();
  ASSERT_TRUE(started.ok()) << started.error().display();
  std::optional<event::Orders> orders;
  const auto deadline = std::chrono::steady_clock::now() + test::kWait;
  while (!orders) {
    auto received = started->events.recv_until(deadline);
    if (received.status != RecvStatus::Ok) break;
    if (auto* event = std::get_if<event::Orders>(&*received.value)) orders = std::move(*event);
  }
  ASSERT_TRUE(orders);
  ASSERT_EQ(orders->orders.size(), 2u);
  EXPECT_EQ(orders->orders[0].order_id, "3");
  EXPECT_EQ(orders->orders[0].status, "CANCELLED");
  EXPECT_EQ(orders->orders[0].instrument, "MSFT");
  EXPECT_EQ(orders->orders[1], snapshot[1]);
  started->stop();
  started->producer.join();
  session->handle->disconnect();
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
  auto with_summary = Stream::start(*sim, "DU1");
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
  auto without_summary = Stream::start(*sim, "DU2");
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
  auto stream = Stream::start(*sim, "DU1");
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
  auto stream = Stream::start(*sim, "DU1");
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
  auto stream = Stream::start(*sim, "DU1");
  ASSERT_TRUE(stream.started);
  stream.started->events = make_event_channel().second;  // the receiver goes away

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
  auto stream = Stream::start(*sim, "DU1");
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
  auto stream = Stream::start(test::connect_client(gateway.address(), std::chrono::minutes(10)),
                              "DU1", test::test_options().timing);
  ASSERT_TRUE(stream.started);
  ASSERT_TRUE(gateway.wait_for_requests("61"));  // reqPositions

  stream.started->stop();
  expect_joined(stream.started->producer, [&] { gateway.drop(); });
  EXPECT_TRUE(events_of<event::Positions>(stream.until_disconnected()).empty());
  // A stopped wait is no failure.
  for (const auto& line : lines.lines())
    EXPECT_FALSE(line.starts_with("[ibkr] failed to fetch")) << line;
}

TEST(IbkrStream, LostConnectionEndsTheStreamWithoutAnEmptyPoll) {
  auto sim = TwsSim::start(R"({
    "managed_accounts": ["DU1"],
    "positions": [{"account": "DU1", "conId": 1, "symbol": "AAPL", "position": 10, "avgCost": 150}],
    "pnl": {"interval_ms": 60000, "accounts": {"DU1": [{"daily": 1}]}}
  })");
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto stream = Stream::start(*sim, "DU1");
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
  auto stream =
      Stream::start(test::connect_client(gateway.address()), "DU1", test::test_options().timing);
  ASSERT_TRUE(stream.started);
  gateway.send({"4", "2", "12", "201", "Order rejected - reason:Not enough buying power", ""});
  gateway.send({"4", "2", "13", "202", "Order Canceled - reason:", ""});
  gateway.send({"4", "2", "13", "399",
                "Order Message: Warning: your order will not be placed at the exchange", ""});
  gateway.send({"4", "2", "-1", "1100",
                "Connectivity between IB and Trader Workstation has been lost.", ""});
  gateway.send({"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm", ""});
  gateway.send(
      {"4", "2", "-1", "1102",
       "Connectivity between IB and Trader Workstation has been restored - data maintained.", ""});

  using Kind = event::Notice::Kind;
  const std::vector<event::Notice> expected = {
      {Kind::Order, "12", 201, "Order rejected - reason:Not enough buying power"},
      {Kind::Info, "13", 399,
       "Order Message: Warning: your order will not be placed at the exchange"},
      {Kind::ConnectionLost, "", 1100,
       "Connectivity between IB and Trader Workstation has been lost."},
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
  auto stream = Stream::start(*sim, "DU1");
  ASSERT_TRUE(stream.started);

  auto placed = stream.handle->place(
      vexmoor::testing::order_request("XYZ", OrderSide::Buy, 5, OrderType::Limit, 10.0));
  ASSERT_TRUE(placed.ok()) << placed.error().display();
  const std::string rejected_id = placed->order_id.value_or("");
  auto notice = stream.next_notice();
  ASSERT_TRUE(notice);
  EXPECT_EQ(*notice, (event::Notice{event::Notice::Kind::Order, rejected_id, 201,
                                    "Order rejected - reason:Not enough buying power"}));
  auto orders = stream.next<event::Orders>();
  ASSERT_TRUE(orders);
  ASSERT_NE(order_in(*orders, rejected_id), nullptr);
  while (orders && order_in(*orders, rejected_id)->status != "REJECTED")
    orders = stream.next<event::Orders>();
  ASSERT_TRUE(orders);

  placed = stream.handle->place(
      vexmoor::testing::order_request("AAPL", OrderSide::Buy, 1, OrderType::Limit, 10.0));
  ASSERT_TRUE(placed.ok()) << placed.error().display();
  const std::string working_id = placed->order_id.value_or("");
  ASSERT_TRUE(stream.handle->cancel("DU1", working_id).ok());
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
      const Order* working = order_in(*o, working_id);
      if (working != nullptr && working->status == "CANCELLED" && !cancelled) {
        cancelled = true;
        quiet_after = std::chrono::steady_clock::now() + 500ms;
      }
    }
  }
  EXPECT_TRUE(cancelled);
  stream.stop(lines);
}

std::vector<test::ScriptedGateway::Fields> answer_snapshots(
    const test::ScriptedGateway::Fields& request) {
  if (request[0] == "61") {  // reqPositions
    return {{"61", "3", "DU1", "265598", "AAPL", "STK", "", "0.0", "", "", "NASDAQ", "USD", "AAPL",
             "NMS", "10", "150.25"},
            {"62", "1"}};
  }
  if (request[0] == "16") return {{"53", "1"}};  // reqAllOpenOrders: none open
  if (request[0] == "62") {                      // reqAccountSummary
    return {{"63", "1", request[2], "DU1", "NetLiquidation", "1000.5", "USD"},
            {"64", "1", request[2]}};
  }
  return {};
}

TEST(IbkrStream, DataLostTakesTheSnapshotsAgain) {
  test::ScriptedGateway gateway("DU1", answer_snapshots);
  LineCollector lines;
  StreamTiming timing = test::test_options().timing;
  timing.poll_steps = 100'000;  // no regular poll
  auto stream = Stream::start(test::connect_client(gateway.address()), "DU1", timing);
  ASSERT_TRUE(stream.started);
  gateway.send({"4", "2", "-1", "1101",
                "Connectivity between IB and Trader Workstation has been restored - data lost.",
                ""});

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
  test::ScriptedGateway gateway(
      "DU1",
      [&](const test::ScriptedGateway::Fields& request)
          -> std::vector<test::ScriptedGateway::Fields> {
        if (request[0] == "92") return {{"94", request[1], "1", "2", "3"}};  // reqPnL: one update
        if (request[0] != "62") return {};
        if (summaries++ == 0) {
          return {{"63", "1", request[2], "DU1", "NetLiquidation", "1000.5", "USD"},
                  {"64", "1", request[2]}};
        }
        return {{"4", "2", request[2], "322", "Maximum number of account summary requests exceeded",
                 ""}};
      });
  LineCollector lines;
  auto stream =
      Stream::start(test::connect_client(gateway.address()), "DU1", test::test_options().timing);
  ASSERT_TRUE(stream.started);
  auto first = stream.next<event::AccountMetrics>();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->metrics.net_liquidation, 1000.5);
  EXPECT_EQ(first->metrics.day_net_pl, 1);

  const auto requests = gateway.requests();
  const auto pnl_request =
      std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r[0] == "92"; });
  ASSERT_NE(pnl_request, requests.end());
  gateway.send({"94", (*pnl_request)[1], "5", "2", "3"});
  auto second = stream.next<event::AccountMetrics>();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->metrics.net_liquidation, 1000.5);
  EXPECT_EQ(second->metrics.day_net_pl, 5);
  EXPECT_EQ(lines.count("[ibkr] failed to fetch account summary: TWS error 322: Maximum number of "
                        "account summary "
                        "requests exceeded\n"),
            1u);
  stream.stop(lines);
}

}  // namespace
}  // namespace vexmoor::ibkr
