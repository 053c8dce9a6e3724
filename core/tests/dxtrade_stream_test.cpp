#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dxtrade/stream.hpp"
#include "dxtrade_stream_support.hpp"
#include "ws_test_server.hpp"

namespace vexmoor::dxtrade {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::prefixed;
using vexmoor::testing::WsPeer;
using vexmoor::testing::WsTestServer;

// One tick of the scaled-down timings: the platform's seconds become ticks.
constexpr std::chrono::milliseconds kTick{100};

constexpr std::string_view kIdA = "aaaaaaaa-0000-4000-8000-000000000001";
constexpr std::string_view kIdB = "bbbbbbbb-0000-4000-8000-000000000002";

std::string greeting(std::string_view tracking_id) {
  return prefixed(std::string(tracking_id) + "|0|X|");
}
const std::string kAccounts = prefixed(
    R"({"type":"ACCOUNTS","body":{"availableAccounts":[{"id":"A"},{"id":"B"}],"currentAccount":{"id":"A"}}})");
const std::string kPositions =
    prefixed(R"({"type":"POSITIONS","accountId":"A","body":[{"uid":"p1"}]})");
const std::string kOrders =
    prefixed(R"({"type":"ORDERS","accountId":"A","body":[{"orderId":"o1"},{"orderId":"o2"}]})");
const std::string kQuotes = prefixed(R"({"type":"QUOTE","body":[{"symbol":"AAPL","bid":1}]})") +
                            prefixed(R"({"type":"TRADE","body":[{"symbol":"X","last":2}]})");
const std::string kClose = "<close>";

StreamTimings ticks(int read_timeout, int window, int follow_up) {
  StreamTimings timings;
  timings.handshake_read_timeout = read_timeout * kTick;
  timings.initial_window = window * kTick;
  timings.follow_up_window = follow_up * kTick;
  timings.reader_read_timeout = kTick;
  timings.close_timeout = 2 * kTick;
  return timings;
}

// The platform's page timings scaled to ticks: read 15, window 12, follow-up 3.
const StreamTimings kScaled = ticks(15, 12, 3);

struct Step {
  double at;          // ticks after the upgrade
  std::string frame;  // kClose sends a close frame
};

// Upgrades, sends the steps on time, then keeps the connection until the
// client closes or drops it (answering a close frame).
WsTestServer::Handler scripted(std::vector<Step> steps) {
  return [steps = std::move(steps)](WsPeer& peer) {
    const std::string request = peer.read_request();
    if (request.empty()) return;
    peer.accept(request);
    const auto start = Clock::now();
    for (const Step& step : steps) {
      std::this_thread::sleep_until(start +
                                    std::chrono::duration_cast<Clock::duration>(step.at * kTick));
      if (step.frame == kClose) {
        peer.send_close(1000);
      } else {
        peer.send_text(step.frame);
      }
    }
    while (auto frame = peer.read_frame(10s)) {
      if (frame->opcode == 0x8) {
        peer.send_close();
        return;
      }
    }
  };
}

std::string base_url(const WsTestServer& server) {
  return "http://127.0.0.1:" + std::to_string(server.port());
}

double ticks_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start) / kTick;
}

TEST(StreamRequest, RewritesTheBaseUrl) {
  struct Case {
    std::string base_url, url_prefix, host;
  };
  const std::string query =
      "/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript"
      "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
      "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true"
      "&sessionState=dx-new&guest-mode=false";
  const Case cases[] = {
      {"https://trade.example", "wss://trade.example", "trade.example"},
      {"http://10.0.0.5:8080/trade", "ws://10.0.0.5:8080/trade", "10.0.0.5:8080"},
      {"https://a.example/x/https://b.example/y", "wss://a.example/x/wss://b.example/y",
       "a.example"},
      {"wss://host.example:8443", "wss://host.example:8443", "host.example:8443"},
      {"host.example:8443/p", "host.example:8443/p", "host.example:8443"},
  };
  for (const Case& c : cases) {
    const StreamRequest request = stream_request(c.base_url);
    EXPECT_EQ(request.url, c.url_prefix + query) << c.base_url;
    EXPECT_EQ(request.host, c.host) << c.base_url;
    EXPECT_EQ(request.origin, c.base_url);
  }
}

TEST(StreamHandshake, SendsTheBrowserUpgradeRequest) {
  std::string request;
  std::string base;
  {
    WsTestServer server([&](WsPeer& peer) {
      request = peer.read_request();
      peer.accept(request);
      peer.read_frame();
    });
    base = base_url(server) + "/trade";
    auto result = handshake(base, "JSESSIONID=s1; DXTFID=f2", ticks(1, 1, 1));
    ASSERT_TRUE(result) << result.error().display();
  }
  const std::string url = stream_request(base).url;
  const std::string target = url.substr(url.find("/trade/"));
  const std::string host = base.substr(7, base.find("/trade") - 7);
  EXPECT_EQ(request, "GET " + target + " HTTP/1.1\r\nHost: " + host +
                         "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                         "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " +
                         WsPeer::header(request, "Sec-WebSocket-Key") +
                         "\r\nCookie: JSESSIONID=s1; DXTFID=f2\r\nOrigin: " + base + "\r\n\r\n");
}

TEST(StreamHandshake, ReportsARefusedUpgrade) {
  WsTestServer server([](WsPeer& peer) {
    peer.read_request();
    peer.write_raw("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
  });
  auto result = handshake(base_url(server), "", kScaled);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(),
            "WebSocket error: The WebSocket handshake was declined by the remote peer (HTTP 403 "
            "Forbidden)");
}

TEST(StreamHandshake, RejectsRequestsThatCannotBeSent) {
  const std::pair<std::pair<std::string, std::string>, std::string> cases[] = {
      {{"http://bad host", ""}, "WebSocket error: Failed to build WS request: leftover"},
      {{"http://127.0.0.1:1", "a=1\r\nX: y"},
       "WebSocket error: Failed to build WS request: invalid value for header Cookie"},
      {{"ftp://127.0.0.1:1", ""}, "WebSocket error: Unsupported URL scheme: ftp"},
  };
  for (const auto& [input, error] : cases) {
    auto result = handshake(input.first, input.second, kScaled);
    ASSERT_FALSE(result) << input.first;
    EXPECT_EQ(result.error().display(), error);
  }
}

// Tracking frame, accounts at 2, positions at 4, orders at 6, then silence:
// the follow-up window ends at 5, but the read begun at 4 still takes the
// orders at 6.
TEST(StreamHandshake, ReadsTheBurstAndTheFollowUpWindow) {
  WsTestServer server(
      scripted({{0, greeting(kIdA)}, {2, kAccounts}, {4, kPositions}, {6, kOrders}}));
  const auto started = Clock::now();
  auto result = handshake(base_url(server), "", kScaled);
  ASSERT_TRUE(result) << result.error().display();
  const double took = ticks_since(started);
  EXPECT_GT(took, 5.5);
  EXPECT_LT(took, 9.0);
  const AppState& state = result->state;
  EXPECT_EQ(result->tracking_id, kIdA);
  EXPECT_TRUE(state.connected);
  EXPECT_EQ(state.status, "Connected");
  EXPECT_EQ(state.accounts.size(), 2u);
  EXPECT_EQ(state.current_account_id(), "A");
  EXPECT_EQ(state.positions.size(), 1u);
  EXPECT_EQ(state.orders.size(), 2u);
}

TEST(StreamHandshake, KeepsTheLastTrackingIdOfTheWindowAndTheFirstOfTheFollowUp) {
  {
    WsTestServer server(scripted({{0, greeting(kIdA)}, {1, greeting(kIdB)}, {2, kAccounts}}));
    auto result = handshake(base_url(server), "", ticks(3, 12, 1));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->tracking_id, kIdB);
  }
  {
    WsTestServer server(scripted({{0, kAccounts}, {0.5, greeting(kIdA)}, {1, greeting(kIdB)}}));
    auto result = handshake(base_url(server), "", ticks(3, 12, 2));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->tracking_id, kIdA);
  }
  {
    WsTestServer server(scripted({{0, greeting(kIdA) + kAccounts}, {1, greeting(kIdB)}}));
    auto result = handshake(base_url(server), "", ticks(3, 12, 2));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->tracking_id, kIdA);
  }
}

// The read waiting since the first frame outlasts the window: an accounts
// frame that comes before the read times out is applied and starts the
// follow-up; one that comes after stays in the connection for the reader.
TEST(StreamHandshake, AReadWaitingWhenTheWindowEndsStillCounts) {
  const StreamTimings timings = ticks(6, 4, 1);
  {
    WsTestServer server(scripted({{0, greeting(kIdA)}, {5, kAccounts}}));
    const auto started = Clock::now();
    auto result = handshake(base_url(server), "", timings);
    ASSERT_TRUE(result);
    EXPECT_GT(ticks_since(started), 5.5);
    EXPECT_EQ(result->state.accounts.size(), 2u);
  }
  WsTestServer server(scripted({{0, greeting(kIdA)}, {9, kAccounts}, {9.5, kClose}}));
  const auto started = Clock::now();
  auto result = handshake(base_url(server), "", timings);
  ASSERT_TRUE(result);
  const double took = ticks_since(started);
  EXPECT_GT(took, 5.5);
  EXPECT_LT(took, 8.5);
  EXPECT_EQ(result->tracking_id, kIdA);
  EXPECT_TRUE(result->state.accounts.empty());

  auto stream = DxTradeStreamer(std::move(result->connection), timings).start();
  ASSERT_TRUE(stream);
  std::vector<std::size_t> kinds;
  for (;;) {
    auto received = stream->events.recv_until(Clock::now() + 5s);
    if (received.status != RecvStatus::Ok) break;
    const std::size_t kind = discriminant(*received.value);
    if (kind != discriminant(event::Heartbeat{})) kinds.push_back(kind);
  }
  stream->producer.join();
  EXPECT_EQ(kinds, std::vector<std::size_t>{discriminant(event::Accounts{})});
}

TEST(StreamHandshake, NoFrameAtAll) {
  WsTestServer server(scripted({}));
  const auto started = Clock::now();
  auto result = handshake(base_url(server), "", ticks(3, 2, 1));
  ASSERT_TRUE(result);
  EXPECT_GT(ticks_since(started), 2.5);
  EXPECT_EQ(result->tracking_id, "");
  EXPECT_TRUE(result->state.connected);
  EXPECT_EQ(result->state.status, "Connected");
  EXPECT_TRUE(result->state.accounts.empty());
}

// Starts a streamer on `connection` and collects every event until the
// channel is disconnected.
std::vector<BrokerEvent> drain(std::unique_ptr<net::WsConnection> connection,
                               const StreamTimings& timings) {
  auto stream = DxTradeStreamer(std::move(connection), timings).start();
  std::vector<BrokerEvent> events;
  if (!stream) {
    ADD_FAILURE() << stream.error().display();
    return events;
  }
  for (;;) {
    auto received = stream->events.recv_until(Clock::now() + 5s);
    if (received.status != RecvStatus::Ok) {
      EXPECT_EQ(received.status, RecvStatus::Disconnected);
      break;
    }
    events.push_back(std::move(*received.value));
  }
  stream->producer.join();
  return events;
}

TEST(StreamHandshake, ACloseDuringTheBurstEndsItEarly) {
  WsTestServer server(scripted({{0, kAccounts}, {1, kPositions}, {2, kClose}}));
  const auto started = Clock::now();
  auto result = handshake(base_url(server), "", ticks(15, 12, 10));
  ASSERT_TRUE(result);
  EXPECT_LT(ticks_since(started), 6);
  EXPECT_EQ(result->state.accounts.size(), 2u);
  EXPECT_EQ(result->state.positions.size(), 1u);
  EXPECT_TRUE(result->state.connected);
  EXPECT_TRUE(drain(std::move(result->connection), kScaled).empty());
}

TEST(StreamHandshake, AServerThatHangsUpAtOnce) {
  WsTestServer server([](WsPeer& peer) { peer.accept(peer.read_request()); });
  auto result = handshake(base_url(server), "", kScaled);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->state.accounts.empty());
  EXPECT_TRUE(result->state.connected);
  EXPECT_TRUE(drain(std::move(result->connection), kScaled).empty());
}

std::unique_ptr<net::WsConnection> open(const WsTestServer& server) {
  const StreamRequest request = stream_request(base_url(server));
  auto connection = net::WsConnection::connect({request.url, request.host, {}});
  if (!connection) {
    ADD_FAILURE() << connection.error().display();
    return nullptr;
  }
  return std::move(*connection);
}

std::string describe(const BrokerEvent& event) {
  if (const auto* quote = std::get_if<event::Quote>(&event)) return "Quote " + quote->quote.symbol;
  if (const auto* orders = std::get_if<event::Orders>(&event)) {
    return "Orders " + std::to_string(orders->orders.size());
  }
  if (std::holds_alternative<event::Heartbeat>(event)) return "Heartbeat";
  return "event " + std::to_string(discriminant(event));
}

// The events of a streamer on `server`'s connection, described.
std::vector<std::string> described_events(const WsTestServer& server,
                                          const StreamTimings& timings) {
  std::vector<std::string> seen;
  for (const BrokerEvent& event : drain(open(server), timings)) seen.push_back(describe(event));
  return seen;
}

TEST(StreamReader, SendsEventsInOrderAndHeartbeatsOnSilence) {
  WsTestServer server(scripted({{0, kQuotes}, {3.5, kOrders}, {4, kClose}}));
  const std::vector<std::string> seen = described_events(server, kScaled);
  // Heartbeats at about 1, 2 and 3 ticks of silence.
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(seen.front(), "Quote AAPL");
  EXPECT_EQ(seen[1], "Quote X");
  EXPECT_EQ(seen.back(), "Orders 2");
  const std::vector<std::string> middle(seen.begin() + 2, seen.end() - 1);
  EXPECT_GE(middle.size(), 2u);
  EXPECT_LE(middle.size(), 4u);
  for (const std::string& event : middle) EXPECT_EQ(event, "Heartbeat");
}

TEST(StreamReader, IgnoresPingsAndBinaryMessages) {
  WsTestServer server([](WsPeer& peer) {
    peer.accept(peer.read_request());
    peer.send_ping("p");
    peer.send_binary(kOrders);
    peer.send_text(kQuotes);
    auto pong = peer.read_frame();
    EXPECT_TRUE(pong && pong->opcode == 0xA);
    peer.send_close(1000);
    peer.read_frame();
  });
  StreamTimings quiet = kScaled;
  quiet.reader_read_timeout = 5s;
  EXPECT_EQ(described_events(server, quiet), (std::vector<std::string>{"Quote AAPL", "Quote X"}));
}

// A ping ends a read like any message: the next read has a fresh time-out,
// so pings that come more often than the time-out make no heartbeats.
TEST(StreamReader, PingsRestartTheReadTimeOut) {
  WsTestServer server([](WsPeer& peer) {
    peer.accept(peer.read_request());
    for (int i = 0; i < 8; ++i) {
      std::this_thread::sleep_for(100ms);
      peer.send_ping("p");
      auto pong = peer.read_frame();
      EXPECT_TRUE(pong && pong->opcode == 0xA && pong->payload == "p");
    }
    peer.send_text(kQuotes);
    peer.send_close(1000);
    peer.read_frame();
  });
  StreamTimings pinged = kScaled;
  pinged.reader_read_timeout = 500ms;
  EXPECT_EQ(described_events(server, pinged), (std::vector<std::string>{"Quote AAPL", "Quote X"}));
}

TEST(StreamReader, EndsWithACloseFrameWhenTheReceiverIsGone) {
  std::optional<vexmoor::testing::WsFrame> close_frame;
  {
    WsTestServer server([&](WsPeer& peer) {
      peer.accept(peer.read_request());
      close_frame = peer.read_frame(5s);
      peer.send_close();
    });
    auto stream = DxTradeStreamer(open(server), kScaled).start();
    ASSERT_TRUE(stream);
    { auto gone = std::move(stream->events); }
    stream->producer.join();  // ends at its first heartbeat
  }
  ASSERT_TRUE(close_frame);
  EXPECT_EQ(close_frame->opcode, 0x8);
  EXPECT_EQ(close_frame->payload, "");
}

TEST(StreamReader, StopEndsTheReaderAtOnceAndShutsTheSocket) {
  std::optional<vexmoor::testing::WsFrame> frame;
  bool eof = false;
  {
    WsTestServer server([&](WsPeer& peer) {
      peer.accept(peer.read_request());
      peer.send_text(kQuotes);
      frame = peer.read_frame(20s);  // nothing comes: the client's socket is shut down
      eof = peer.wait_eof(1s);
    });
    StreamTimings slow = kScaled;
    slow.reader_read_timeout = 30s;  // a stop must not wait for a read time-out
    auto stream = DxTradeStreamer(open(server), slow).start();
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->stop);
    const auto first = stream->events.recv_until(Clock::now() + 10s);
    ASSERT_EQ(first.status, RecvStatus::Ok);
    const auto started = Clock::now();
    stream->stop();
    stream->producer.join();
    EXPECT_LT(Clock::now() - started, 15s);
    stream->stop();  // harmless once the reader is gone
    // What was sent before the stop is still there, then the end.
    std::vector<RecvStatus> rest;
    for (;;) {
      const auto next = stream->events.recv_until(Clock::now() + 10s);
      rest.push_back(next.status);
      if (next.status != RecvStatus::Ok) break;
    }
    EXPECT_EQ(rest.back(), RecvStatus::Disconnected);
    EXPECT_LE(rest.size(), 2u);
  }
  EXPECT_FALSE(frame) << "no close frame after a stop";
  EXPECT_TRUE(eof);
}

TEST(StreamReader, AnUnstartedStreamerDropsTheConnectionWithoutCloseFrame) {
  std::optional<vexmoor::testing::WsFrame> frame;
  bool eof = false;
  {
    WsTestServer server([&](WsPeer& peer) {
      peer.accept(peer.read_request());
      frame = peer.read_frame(3s);
      eof = peer.wait_eof(1s);
    });
    DxTradeStreamer streamer(open(server), kScaled);
  }
  EXPECT_FALSE(frame);
  EXPECT_TRUE(eof);
}

}  // namespace
}  // namespace vexmoor::dxtrade
