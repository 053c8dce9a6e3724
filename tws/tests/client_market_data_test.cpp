// Market data against the fake gateway: what goes out, which ticks reach
// which subscription, refusals and advisories, and the switch to delayed
// data.
#include <gtest/gtest.h>

#include "client_helpers.hpp"

namespace tws::test {
namespace {

using namespace std::chrono_literals;

Fields req_mkt_data(int id, const std::string& symbol, bool snapshot) {
  return {"1",   "11",    std::to_string(id),
          "0",   symbol,  "STK",
          "",    "0.0",   "",
          "",    "SMART", "",
          "USD", "",      "",
          "0",   "",      snapshot ? "1" : "0",
          "0",   ""};
}

Fields error(int id, int code, const std::string& text) {
  return {"4", "2", std::to_string(id), std::to_string(code), text, ""};
}

class ClientMarketDataTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(client); }

  // A request the gateway has received.
  MarketDataSubscription request(const std::string& symbol, MarketDataMode mode, int& id) {
    id = client->next_request_id();
    auto subscription = value_of(client->market_data(id, symbol, mode));
    EXPECT_EQ(gateway.next_request(), req_mkt_data(id, symbol, mode == MarketDataMode::Snapshot));
    return subscription;
  }

  FakeGateway gateway{GatewayScript().with_next_valid_id(10)};
  std::shared_ptr<Client> client = connect_to(gateway);
};

TEST_F(ClientMarketDataTest, StreamingTicksReachTheirRequestUntilCancelled) {
  int id = 0;
  auto quotes = request("AAPL", MarketDataMode::Streaming, id);
  const std::string r = std::to_string(id);
  gateway.send({"58", "1", r, "1"});
  gateway.send({"81", r, "0.01", "9c0001", "3"});
  gateway.send({"1", "6", r, "1", "187.43", "300", "1"});
  gateway.send({"1", "6", "999", "2", "1.0", "1", "0"});  // nobody's request
  gateway.send({"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm", ""});
  gateway.send({"2", "6", r, "0", "400"});
  gateway.send({"1", "6", r, "2", "187.45", "200", "1"});
  gateway.send({"46", "6", r, "45", "1704205800"});
  gateway.send({"1", "6", r, "4", "187.44", "100", "0"});

  EXPECT_EQ(item_as<MarketDataTypeReport>(quotes.next()),
            (MarketDataTypeReport{id, MarketDataType::Live}));
  EXPECT_EQ(item_as<TickReqParams>(quotes.next()), (TickReqParams{id, 0.01, "9c0001", 3}));
  TopOfBook book;
  EXPECT_TRUE(book.apply(MarketDataItem(item_as<TickPrice>(quotes.next()))));
  EXPECT_EQ(item_as<TickSize>(quotes.next()), (TickSize{id, tick::kBidSize, 400}));
  for (int i = 0; i < 3; ++i) {
    auto item = value_of(quotes.next());
    ASSERT_TRUE(item);
    book.apply(*item);
  }
  EXPECT_EQ(book, (TopOfBook{187.43, 187.45, 187.44, std::nullopt, 1704205800000, false}));
  EXPECT_EQ(value_of(quotes.try_next()), std::nullopt);

  quotes.cancel();
  EXPECT_EQ(gateway.next_request(), (Fields{"2", "1", r}));
  // Ticks already on their way are dropped.
  gateway.send({"1", "6", r, "1", "187.40", "300", "1"});
  sync(*client, gateway);
  EXPECT_EQ(value_of(quotes.next()), std::nullopt);
  EXPECT_FALSE(quotes.connection_closed());
}

TEST_F(ClientMarketDataTest, SnapshotEndsAtItsEndMarkerAndNeedsNoCancel) {
  int id = 0;
  auto snapshot = request("MSFT", MarketDataMode::Snapshot, id);
  const std::string r = std::to_string(id);
  gateway.send({"1", "6", r, "1", "410.1", "1", "0"});
  gateway.send({"57", "1", r});
  gateway.send({"1", "6", r, "2", "410.2", "1", "0"});  // after the end: dropped
  EXPECT_EQ(item_as<TickPrice>(snapshot.next()).price, 410.1);
  EXPECT_EQ(item_as<TickSnapshotEnd>(snapshot.next()).request_id, id);
  EXPECT_EQ(value_of(snapshot.next()), std::nullopt);
  snapshot.cancel();
  EXPECT_EQ(gateway.next_request(200ms), std::nullopt);
}

TEST_F(ClientMarketDataTest, AdvisoriesAreItemsAndOtherErrorsEndTheRequest) {
  struct Case {
    int code;
    bool ends;
  };
  const Case cases[] = {
      {354, true},     // not subscribed under live data
      {200, true},     // no such contract
      {10168, true},   // delayed data not enabled
      {10197, true},   // a competing live session
      {10167, false},  // delayed data follows
      {10090, false},  // part of the data follows
      {10089, false},  // data may follow
      {2108, false},   // a warning
  };
  auto order_updates = value_of(client->order_updates());
  for (const auto& c : cases) {
    int id = 0;
    auto quotes = request("AAPL", MarketDataMode::Streaming, id);
    const std::string r = std::to_string(id);
    gateway.send(error(id, c.code, "text of " + std::to_string(c.code)));
    gateway.send({"1", "6", r, "1", "10", "1", "0"});
    if (c.ends) {
      const auto failed = quotes.next();
      ASSERT_FALSE(failed) << c.code;
      EXPECT_EQ(failed.failure().code, c.code);
      EXPECT_EQ(failed.failure().text,
                "TWS error " + std::to_string(c.code) + ": text of " + std::to_string(c.code));
      EXPECT_EQ(value_of(quotes.next()), std::nullopt) << c.code;
      quotes.cancel();  // a refused request has nothing to cancel
      EXPECT_EQ(gateway.next_request(100ms), std::nullopt) << c.code;
    } else {
      EXPECT_EQ(item_as<ErrorMessage>(quotes.next()).code, c.code);
      EXPECT_EQ(item_as<TickPrice>(quotes.next()).price, 10.0) << c.code;
      quotes.cancel();
      EXPECT_EQ(gateway.next_request(), (Fields{"2", "1", r})) << c.code;
    }
  }
  // Errors about market data requests are theirs alone, not order updates;
  // an error for a request no longer open is.
  gateway.send(error(9999, 300, "Can't find EId with tickerId:9999"));
  sync(*client, gateway);
  std::vector<int> ids;
  while (auto update = value_of(order_updates.try_next())) {
    const auto* e = std::get_if<ErrorMessage>(&*update);
    if (e != nullptr && e->id != -1)
      ids.push_back(e->id);  // the connect's farm notice may come late
  }
  EXPECT_EQ(ids, std::vector<int>{9999});
}

TEST_F(ClientMarketDataTest, NotSubscribedThenDelayedData) {
  int live_id = 0;
  auto live = request("AAPL", MarketDataMode::Snapshot, live_id);
  gateway.send(error(live_id, 354,
                     "Requested market data is not subscribed.Delayed market data is "
                     "available.Error&BEST/STK/Top&BEST/STK/Top"));
  const auto refused = live.next();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.failure().code, market_data_error::kNotSubscribed);

  ASSERT_TRUE(client->set_market_data_type(MarketDataType::Delayed));
  EXPECT_EQ(gateway.next_request(), (Fields{"59", "1", "3"}));
  int id = 0;
  auto delayed = request("AAPL", MarketDataMode::Snapshot, id);
  EXPECT_NE(id, live_id);
  const std::string r = std::to_string(id);
  gateway.send(
      error(id, 10167, "Requested market data is not subscribed. Displaying delayed market data."));
  gateway.send({"58", "1", r, "3"});
  gateway.send({"1", "6", r, "66", "187.1", "100", "0"});
  gateway.send({"1", "6", r, "67", "187.2", "100", "0"});
  gateway.send({"1", "6", r, "68", "187.15", "5", "0"});
  gateway.send({"46", "6", r, "88", "1704205800"});
  gateway.send({"57", "1", r});
  TopOfBook book;
  for (;;) {
    auto item = value_of(delayed.next());
    if (!item) break;
    book.apply(*item);
  }
  EXPECT_EQ(book, (TopOfBook{187.1, 187.2, 187.15, std::nullopt, 1704205800000, true}));
}

TEST_F(ClientMarketDataTest, RefusesWhatCannotBeAsked) {
  EXPECT_FALSE(client->set_market_data_type(static_cast<MarketDataType>(5)));
  EXPECT_FALSE(client->market_data(0, "AAPL", MarketDataMode::Snapshot));
  EXPECT_FALSE(client->market_data(client->next_request_id(), "A\x01", MarketDataMode::Snapshot));
  auto first = value_of(client->market_data(500, "AAPL", MarketDataMode::Streaming));
  EXPECT_EQ(client->market_data(500, "MSFT", MarketDataMode::Streaming).failure().text,
            "request id 500 is already in use");
  EXPECT_EQ(gateway.next_request(), req_mkt_data(500, "AAPL", false));
  EXPECT_EQ(gateway.next_request(100ms), std::nullopt);
}

TEST(ClientMarketDataDecodeTest, ATickThatDoesNotDecodeIsDroppedAlone) {
  std::mutex mutex;
  std::vector<std::string> diagnostics;
  ClientOptions options = short_limits();
  options.diagnostic = [&](const std::string& text) {
    std::lock_guard lock(mutex);
    diagnostics.push_back(text);
  };
  FakeGateway gateway;
  auto client = connect_to(gateway, options);
  ASSERT_TRUE(client);
  auto quotes = value_of(client->market_data(42, "AAPL", MarketDataMode::Snapshot));
  ASSERT_TRUE(gateway.next_request());
  gateway.send({"1", "6", "42", "1", "not a price", "1", "0"});
  gateway.send({"1", "6", "42", "1", "5.5", "1", "0"});
  gateway.send({"57", "1", "42"});
  EXPECT_EQ(item_as<TickPrice>(quotes.next()).price, 5.5);
  EXPECT_EQ(item_as<TickSnapshotEnd>(quotes.next()).request_id, 42);
  std::lock_guard lock(mutex);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0],
            "TWS/Gateway sent a message that does not decode (id 1: a number field holds something "
            "else)");
}

TEST(ClientMarketDataTimeoutTest, ASnapshotWithoutEndFailsAfterTheAnswerLimit) {
  FakeGateway gateway;
  ClientOptions options = short_limits();
  options.answer_timeout = 300ms;
  auto client = connect_to(gateway, options);
  ASSERT_TRUE(client);
  auto snapshot = value_of(client->market_data(42, "AAPL", MarketDataMode::Snapshot));
  auto streaming = value_of(client->market_data(43, "AAPL", MarketDataMode::Streaming));
  const auto failed = snapshot.next();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.failure().text,
            "no complete answer from TWS/Gateway to the market data snapshot within 300 ms");
  // A stream has no such limit.
  EXPECT_EQ(value_of(streaming.try_next_until(std::chrono::steady_clock::now() + 100ms)),
            std::nullopt);
}

}  // namespace
}  // namespace tws::test
