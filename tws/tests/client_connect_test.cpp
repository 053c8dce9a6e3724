// Connecting: the handshake, its failures, the address forms, and what
// closing the client does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "client_helpers.hpp"

namespace tws::test {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

TEST(ClientConnectTest, HandshakeOffersTheRangeAndStartsTheApi) {
  FakeGateway gateway(GatewayScript().with_next_valid_id(17));
  auto client = connect_to(gateway);
  ASSERT_TRUE(client);
  EXPECT_EQ(gateway.hello(), std::string("API\0\0\0\0\x09v100..176", 17));
  EXPECT_EQ(gateway.start_api(), (Fields{"71", "2", "2001", ""}));
  EXPECT_EQ(client->server_version(), 176);
  EXPECT_EQ(client->connection_time(), "20240229 12:41:55 Greenwich Mean Time");
  EXPECT_EQ(client->client_id(), 2001);
  EXPECT_TRUE(client->is_connected());
  // Order and request ids share the counter nextValidId seeded.
  EXPECT_EQ(client->next_order_id(), 17);
  EXPECT_EQ(client->next_request_id(), 18);
  EXPECT_EQ(client->next_order_id(), 19);
  // A later nextValidId (after reqIds) raises the counter, never lowers it.
  gateway.set_responder([](const Fields& request, FakeGateway& g) {
    if (request[0] == "17") g.send({"15", "1", "DU1234567"});
  });
  gateway.send({"9", "1", "100"});
  gateway.send({"9", "1", "3"});
  EXPECT_EQ(value_of(client->managed_accounts()).size(), 1u);  // a round trip: both ids are in
  EXPECT_EQ(client->next_order_id(), 100);
}

TEST(ClientConnectTest, IdsArePositiveEvenWhenTheGatewayStartsAtZero) {
  FakeGateway gateway(GatewayScript().with_next_valid_id(0));
  auto client = connect_to(gateway);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->next_request_id(), 1);
}

TEST(ClientConnectTest, SpeaksAnOlderServerVersion) {
  FakeGateway gateway(GatewayScript().with_server_version(128));
  auto client = connect_to(gateway);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->server_version(), 128);
}

TEST(ClientConnectTest, SkipsFramesBeforeTheVersionAnswer) {
  FakeGateway gateway(
      GatewayScript().with_frame_before_version({"14", "1", "news"}).with_frame_before_version({}));
  auto client = connect_to(gateway);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->server_version(), 176);
}

TEST(ClientConnectTest, AddressForms) {
  FakeGateway v6(GatewayScript().over_ipv6());
  auto over_v6 = Client::connect(v6.address(), 1, short_limits());
  ASSERT_TRUE(over_v6) << over_v6.failure().text;
  EXPECT_EQ((*over_v6)->server_version(), 176);

  FakeGateway by_name;
  auto over_name =
      Client::connect("localhost:" + std::to_string(by_name.port()), 1, short_limits());
  ASSERT_TRUE(over_name) << over_name.failure().text;
}

TEST(ClientConnectTest, RefusesMalformedAddresses) {
  const std::pair<const char*, const char*> cases[] = {
      {"127.0.0.1", "expected host:port"},
      {"127.0.0.1:", "the port is not a number"},
      {":4002", "the host is empty"},
      {"::1:4002", "an IPv6 address must be written in brackets, as [::1]:4002"},
      {"[::1]4002", "expected [address]:port"},
      {"[::1:4002", "missing ']'"},
      {"localhost:70000", "the port is out of range"},
      {"localhost:0", "the port is out of range"},
      {"localhost:4a", "the port is not a number"},
  };
  for (const auto& [address, why] : cases) {
    auto client = Client::connect(address, 1);
    ASSERT_FALSE(client) << address;
    EXPECT_EQ(client.failure().text,
              std::string("invalid gateway address \"") + address + "\": " + why);
  }
}

TEST(ClientConnectTest, RefusedConnectionCarriesTheSystemText) {
  // A port bound but not listening refuses connections.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t length = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  const std::string address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  auto client = Client::connect(address, 1, short_limits());
  ::close(fd);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.failure().text, "connect to " + address + " failed: Connection refused");
}

TEST(ClientConnectTest, HandshakeFailures) {
  struct Case {
    const char* name;
    GatewayScript gateway;
    std::vector<std::string> text_parts;
  };
  const Case cases[] = {
      {"closed at once",
       GatewayScript().with_handshake(Handshake::CloseAtOnce),
       {"connection reset"}},
      {"client id in use",
       GatewayScript().with_handshake(Handshake::ClientIdInUse),
       {"connection reset by TWS/Gateway during the handshake (TWS error 326: Unable to connect as "
        "the "
        "client id is already in use. Retry with a unique client id.)"}},
      {"silent",
       GatewayScript().with_handshake(Handshake::Silent),
       {"no answer from TWS/Gateway to the handshake within 300 ms"}},
      {"never ready",
       GatewayScript().with_handshake(Handshake::NoReadyMessages),
       {"did not send nextValidId and managedAccounts within 300 ms"}},
      {"version too old",
       GatewayScript().with_version_answer("99"),
       {"server version 99, outside the supported range v100..176"}},
      {"version too new",
       GatewayScript().with_version_answer("177"),
       {"server version 177, outside"}},
      {"version unreadable",
       GatewayScript().with_version_answer("abc"),
       {"unreadable server version \"abc\""}},
      {"redirect",
       GatewayScript().with_version_answer("-1"),
       {"asked to reconnect to 20240229", "not supported"}},
  };
  for (const auto& c : cases) {
    FakeGateway gateway(c.gateway);
    ClientOptions options = short_limits();
    options.handshake_timeout = 300ms;
    auto client = Client::connect(gateway.address(), 2001, options);
    ASSERT_FALSE(client) << c.name;
    for (const auto& part : c.text_parts)
      EXPECT_THAT(client.failure().text, HasSubstr(part)) << c.name;
  }
}

TEST(ClientConnectTest, ReleasingTheLastReferenceClosesTheSocketAndEndsSubscriptions) {
  FakeGateway gateway;
  auto client = connect_to(gateway);
  ASSERT_TRUE(client);
  auto pnl = value_of(client->pnl("DU1234567"));
  auto updates = value_of(client->order_updates());
  auto waiting = std::async(std::launch::async, [&] { return pnl.next(); });
  ASSERT_EQ(gateway.next_request(), (Fields{"92", "1", "DU1234567", ""}));
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);

  client.reset();
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  const auto ended = waiting.get();
  ASSERT_TRUE(ended);
  EXPECT_FALSE(*ended);
  EXPECT_TRUE(gateway.wait_client_closed());
  auto taken = updates.try_next();
  while (taken && *taken) taken = updates.try_next();  // notices that came before
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.failure().text, "the client was closed");
  // Dropping subscriptions after the client is gone is harmless.
  pnl.cancel();
}

TEST(ClientConnectTest, GatewayClosingEndsEverythingAndLaterRequestsFail) {
  FakeGateway gateway;
  auto client = connect_to(gateway);
  ASSERT_TRUE(client);
  auto summary =
      value_of(client->account_summary(client->next_request_id(), "All", "NetLiquidation"));
  auto positions = value_of(client->positions());
  auto orders = value_of(client->all_open_orders());
  auto cancel = value_of(client->cancel_order(5));
  auto details = std::async(std::launch::async, [&] { return client->contract_details("AAPL"); });
  auto symbols = std::async(std::launch::async, [&] {
    return client->matching_symbols(client->next_request_id(), "AA");
  });
  auto accounts = std::async(std::launch::async, [&] { return client->managed_accounts(); });
  // Wait until every request is on the wire: 62, 61, 16, 4, 9, 81, 17.
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(gateway.next_request()) << i;

  gateway.drop();
  ASSERT_EQ(details.wait_for(5s), std::future_status::ready);
  const auto d = details.get();
  ASSERT_FALSE(d);
  EXPECT_EQ(d.failure().text,
            "the connection to TWS/Gateway closed before the contract details were complete");
  const auto s = symbols.get();
  ASSERT_TRUE(s);
  EXPECT_FALSE(*s);  // no answer: the connection closed first
  EXPECT_FALSE(accounts.get());
  EXPECT_EQ(value_of(summary.next()), std::nullopt);
  EXPECT_EQ(value_of(positions.next()), std::nullopt);
  EXPECT_EQ(value_of(orders.next()), std::nullopt);
  EXPECT_EQ(value_of(cancel.next()), std::nullopt);
  EXPECT_FALSE(client->is_connected());

  const auto late = client->positions();
  ASSERT_FALSE(late);
  EXPECT_EQ(late.failure().text, "not connected: TWS/Gateway closed the connection");
  const auto order = client->place_order(
      client->next_order_id(),
      StockOrder{"AAPL", Action::Buy, 1, OrderType::Market, {}, TimeInForce::Day, "DU1", {}});
  ASSERT_FALSE(order);
  EXPECT_EQ(order.failure().text, "not connected: TWS/Gateway closed the connection");
}

TEST(ClientConnectTest, SendsRacingTheGatewaysCloseSayTheConnectionClosed) {
  // Sends right after the gateway closes meet the connection at every stage
  // of its end: still open, the socket dead before the reader has said why,
  // the reader's verdict. Each says the same, and so does the reader.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    FakeGateway gateway;
    auto client = connect_to(gateway);
    ASSERT_TRUE(client);
    auto notices = value_of(client->notices());
    gateway.drop();
    Result<void> sent;
    for (int i = 0; i < 100'000 && (sent = client->set_market_data_type(MarketDataType::Delayed));
         ++i) {
    }
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.failure().text, "not connected: TWS/Gateway closed the connection");
    while (value_of(notices.next())) {
      // the connect's notices, then the end
    }
    ASSERT_TRUE(notices.connection_closed());
    EXPECT_EQ(notices.try_next().failure().text, "TWS/Gateway closed the connection");
    EXPECT_EQ(client->positions().failure().text,
              "not connected: TWS/Gateway closed the connection");
  }
}

TEST(ClientConnectTest, OversizedFrameClosesTheConnection) {
  FakeGateway gateway;
  auto client = connect_to(gateway);
  ASSERT_TRUE(client);
  auto updates = value_of(client->order_updates());
  gateway.send_raw(std::string("\x7F\x00\x00\x00", 4));
  while (value_of(updates.next())) {
    // notices that came before
  }
  EXPECT_EQ(updates.try_next().failure().text,
            "TWS/Gateway sent a frame longer than the protocol allows");
  EXPECT_TRUE(gateway.wait_client_closed());
}

}  // namespace
}  // namespace tws::test
