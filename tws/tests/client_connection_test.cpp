// The connection as a whole: its notices, its loss as each subscriber sees
// it, and writes to a gateway that stops reading.
#include <gtest/gtest.h>

#include <thread>

#include "client_helpers.hpp"

namespace tws::test {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

Fields notice(int code, const std::string& text) {
  return {"4", "2", "-1", std::to_string(code), text, ""};
}

template <class T>
std::vector<T> drain(Subscription<T>& subscription) {
  std::vector<T> items;
  while (auto item = value_of(subscription.try_next())) items.push_back(std::move(*item));
  return items;
}

std::vector<int> codes(const std::vector<ErrorMessage>& messages) {
  std::vector<int> out;
  for (const auto& m : messages) out.push_back(m.code);
  return out;
}

TEST(ClientNoticesTest, ConnectionWideErrorsFromConnectOn) {
  FakeGateway gateway;  // sends the farm notice 2104 right after connecting
  auto client = connect_to(gateway);
  ASSERT_TRUE(client);
  auto notices = value_of(client->notices());
  gateway.send(notice(1100, "Connectivity between IB and Trader Workstation has been lost."));
  gateway.send({"4", "2", "12", "201", "Order rejected - reason: no", ""});  // about an order
  gateway.send(notice(
      1102, "Connectivity between IB and Trader Workstation has been restored - data maintained."));
  gateway.send(notice(100, "Max rate of messages per second has been exceeded"));
  sync(*client, gateway);
  EXPECT_EQ(codes(drain(notices)), (std::vector<int>{2104, 1100, 1102, 100}));
  // A later subscriber gets what came since connect first.
  auto later = value_of(client->notices());
  EXPECT_EQ(codes(drain(later)), (std::vector<int>{2104, 1100, 1102, 100}));
  // The order updates keep hearing of them too.
  auto updates = value_of(client->order_updates());
  gateway.send(notice(
      1101, "Connectivity between IB and Trader Workstation has been restored - data lost."));
  sync(*client, gateway);
  EXPECT_EQ(item_as<ErrorMessage>(updates.next()).code, 1101);
  EXPECT_EQ(item_as<ErrorMessage>(notices.next()).code, 1101);
}

TEST(ClientNoticesTest, BacklogKeepsTheLatest) {
  FakeGateway gateway;
  auto client = connect_to(gateway);
  ASSERT_TRUE(client);
  for (int i = 0; i < 70; ++i) gateway.send(notice(2100 + i % 10, "notice " + std::to_string(i)));
  sync(*client, gateway);
  auto notices = value_of(client->notices());
  const auto kept = drain(notices);
  ASSERT_EQ(kept.size(), 64u);  // of 71 with the connect's 2104
  EXPECT_EQ(kept.front().text, "notice 6");
  EXPECT_EQ(kept.back().text, "notice 69");
}

TEST(ClientConnectionLossTest, EverySubscriberCanTellALostConnection) {
  FakeGateway gateway;
  auto client = connect_to(gateway);
  ASSERT_TRUE(client);
  auto updates = value_of(client->order_updates());
  auto notices = value_of(client->notices());
  auto streaming = value_of(client->market_data(50, "AAPL", MarketDataMode::Streaming));
  auto snapshot = value_of(client->market_data(51, "AAPL", MarketDataMode::Snapshot));
  auto cancelled = value_of(client->pnl("DU1234567"));
  cancelled.cancel();
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(gateway.next_request());  // the four requests
  gateway.send({"1", "6", "50", "1", "10", "1", "0"});
  gateway.send({"57", "1", "51"});
  sync(*client, gateway);
  EXPECT_EQ(item_as<TickSnapshotEnd>(snapshot.next()).request_id, 51);
  EXPECT_EQ(value_of(snapshot.next()), std::nullopt);

  gateway.drop();
  // Items that came first are still delivered, then the end.
  EXPECT_EQ(item_as<TickPrice>(streaming.next()).price, 10.0);
  EXPECT_EQ(value_of(streaming.next()), std::nullopt);
  EXPECT_TRUE(streaming.connection_closed());
  while (value_of(updates.next())) {  // the connect's farm notice, if it came late
  }
  EXPECT_TRUE(updates.connection_closed());
  const auto after_end = updates.try_next();
  ASSERT_FALSE(after_end);
  EXPECT_EQ(after_end.failure().text, "TWS/Gateway closed the connection");
  while (value_of(notices.next())) {
  }
  EXPECT_TRUE(notices.connection_closed());
  // A complete answer and a cancel are not a lost connection.
  EXPECT_FALSE(snapshot.connection_closed());
  EXPECT_FALSE(cancelled.connection_closed());

  EXPECT_FALSE(client->is_connected());
  EXPECT_EQ(client->notices().failure().text, "not connected: TWS/Gateway closed the connection");
}

TEST(ClientConnectionLossTest, TryNextUntilWaitsForAnItemOrTheEnd) {
  FakeGateway gateway;
  auto client = connect_to(gateway);
  ASSERT_TRUE(client);
  auto updates = value_of(client->order_updates());
  sync(*client, gateway);
  drain(updates);  // the connect's farm notice, if it came late
  EXPECT_EQ(value_of(updates.try_next_until(SteadyClock::now() + 50ms)), std::nullopt);
  std::thread later([&] {
    std::this_thread::sleep_for(100ms);
    gateway.send(order_status_176(7, "Submitted"));
  });
  EXPECT_EQ(item_as<OrderStatus>(updates.try_next_until(SteadyClock::now() + 30s)).order_id, 7);
  later.join();
  gateway.drop();
  const auto ended = updates.try_next_until(SteadyClock::now() + 30s);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.failure().text, "TWS/Gateway closed the connection");
}

// A request far larger than the socket buffers of both ends.
Result<AccountSummarySubscription> huge_request(Client& client) {
  return client.account_summary(client.next_request_id(), "All", std::string(15 << 20, 'A'));
}

ClientOptions one_second_writes() {
  ClientOptions options = short_limits();
  options.write_timeout = 1s;
  return options;
}

TEST(ClientWriteTest, AGatewayThatStopsReadingEndsTheConnectionAfterTheWriteLimit) {
  FakeGateway gateway(GatewayScript().with_receive_buffer(4096));
  auto client = connect_to(gateway, one_second_writes());
  ASSERT_TRUE(client);
  auto updates = value_of(client->order_updates());
  gateway.stop_reading();
  const auto sent = huge_request(*client);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.failure().text, "not connected: a write to TWS/Gateway timed out");
  // Part of a frame may be out: the connection is closed, and says why.
  while (value_of(updates.next())) {
  }
  EXPECT_TRUE(updates.connection_closed());
  EXPECT_EQ(updates.try_next().failure().text, "a write to TWS/Gateway timed out");
  EXPECT_EQ(client->set_market_data_type(MarketDataType::Delayed).failure().text,
            "not connected: a write to TWS/Gateway timed out");
}

TEST(ClientWriteTest, AGatewayThatReadsSlowlyCannotStretchOneWrite) {
  // Every partial write makes progress here; the limit is on the whole frame.
  FakeGateway gateway(GatewayScript().with_receive_buffer(4096));
  auto client = connect_to(gateway, one_second_writes());
  ASSERT_TRUE(client);
  gateway.read_slowly(4096, 20ms);
  const auto sent = huge_request(*client);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.failure().text, "not connected: a write to TWS/Gateway timed out");
}

}  // namespace
}  // namespace tws::test
