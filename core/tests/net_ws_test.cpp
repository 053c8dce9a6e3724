#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "net/ws_client.hpp"
#include "ws_test_server.hpp"

namespace vexmoor::net {
namespace {

using namespace std::chrono_literals;
using testing::WsPeer;
using testing::WsTestServer;

WsUpgradeRequest request_for(const std::string& url, std::string cookie = "JSESSIONID=abc; x=1") {
  return {url,
          "trade.example:8443",
          {{"Cookie", std::move(cookie)}, {"Origin", "https://trade.example"}}};
}

std::unique_ptr<WsConnection> connect_ok(const WsUpgradeRequest& request,
                                         const WsConnectOptions& options = {}) {
  auto connection = WsConnection::connect(request, options);
  if (!connection) {
    ADD_FAILURE() << connection.error().display();
    return nullptr;
  }
  return std::move(*connection);
}

// Accepts the upgrade, then runs `script`.
WsTestServer::Handler upgraded(std::function<void(WsPeer&)> script) {
  return [script = std::move(script)](WsPeer& peer) {
    const std::string request = peer.read_request();
    if (request.empty()) return;
    peer.accept(request);
    script(peer);
  };
}

std::size_t base64_decoded_size(const std::string& text) {
  unsigned char out[64];
  const int size = EVP_DecodeBlock(out, reinterpret_cast<const unsigned char*>(text.data()),
                                   static_cast<int>(text.size()));
  const std::size_t padding = text.size() - text.find_last_not_of('=') - 1;
  return size < 0 ? 0 : static_cast<std::size_t>(size) - padding;
}

TEST(WsClient, SendsTheUpgradeRequestInBrowserOrder) {
  std::vector<std::string> requests;
  WsTestServer server([&](WsPeer& peer) {
    requests.push_back(peer.read_request());
    peer.accept(requests.back());
  });
  const std::string target = "/client/connector?X-Atmosphere-tracking-id=0&Content-Type=text%2Fx";
  for (const std::string cookie : {"JSESSIONID=abc; x=1", ""}) {
    auto connection = connect_ok(request_for(server.url(target), cookie));
    ASSERT_TRUE(connection);
  }
  ASSERT_EQ(requests.size(), 2u);
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string key = WsPeer::header(requests[i], "Sec-WebSocket-Key");
    ASSERT_EQ(key.size(), 24u);
    EXPECT_EQ(base64_decoded_size(key), 16u);
    keys.push_back(key);
  }
  EXPECT_NE(keys[0], keys[1]);  // fresh for every handshake
  EXPECT_EQ(requests[0],
            "GET " + target +
                " HTTP/1.1\r\nHost: trade.example:8443\r\nConnection: Upgrade\r\n"
                "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " +
                keys[0] +
                "\r\nCookie: JSESSIONID=abc; x=1\r\nOrigin: https://trade.example\r\n\r\n");
  EXPECT_EQ(requests[1],
            "GET " + target +
                " HTTP/1.1\r\nHost: trade.example:8443\r\nConnection: Upgrade\r\n"
                "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " +
                keys[1] + "\r\nCookie: \r\nOrigin: https://trade.example\r\n\r\n");
}

TEST(WsClient, RejectsRequestsThatCannotBeSent) {
  struct Case {
    WsUpgradeRequest request;
    std::string error;
  };
  const std::string bad_value = "Failed to build WS request: invalid value for header ";
  const Case cases[] = {
      {request_for("ws://bad host/x"), "WebSocket error: Failed to build WS request: leftover"},
      {request_for("wss://h/%zz"), "WebSocket error: Failed to build WS request: invalid"},
      {request_for("ws://127.0.0.1:1/x", "a=1\r\nX-Evil: 1"),
       "WebSocket error: " + bad_value + "Cookie"},
      {request_for("ws://127.0.0.1:1/x", "a=1\nb"), "WebSocket error: " + bad_value + "Cookie"},
      {request_for("ws://127.0.0.1:1/x", std::string("a\0b", 3)),
       "WebSocket error: " + bad_value + "Cookie"},
      {{"ws://127.0.0.1:1/x", "h\r\n", {}}, "WebSocket error: " + bad_value + "Host"},
      {request_for("http://127.0.0.1:1/x"), "WebSocket error: Unsupported URL scheme: http"},
  };
  for (const Case& c : cases) {
    auto result = WsConnection::connect(c.request);
    ASSERT_FALSE(result) << c.request.url;
    EXPECT_EQ(result.error().display(), c.error) << c.request.url;
  }
}

TEST(WsClient, ReportsTransportAndUpgradeFailures) {
  // A port that was just free: connection refused.
  std::string closed_url;
  {
    WsTestServer gone([](WsPeer&) {});
    closed_url = gone.url("/x");
  }
  auto refused = WsConnection::connect(request_for(closed_url));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "WebSocket error: Connection refused");

  WsTestServer forbidden([](WsPeer& peer) {
    peer.read_request();
    peer.write_raw("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
  });
  auto declined = WsConnection::connect(request_for(forbidden.url("/x")));
  ASSERT_FALSE(declined);
  EXPECT_EQ(declined.error().display(),
            "WebSocket error: The WebSocket handshake was declined by the remote peer (HTTP 403 "
            "Forbidden)");

  WsTestServer bad_accept([](WsPeer& peer) {
    peer.read_request();
    peer.write_raw(
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n\r\n");
  });
  auto mismatch = WsConnection::connect(request_for(bad_accept.url("/x")));
  ASSERT_FALSE(mismatch);
  EXPECT_NE(mismatch.error().text().find("Sec-WebSocket-Accept"), std::string::npos)
      << mismatch.error().text();

  WsTestServer silent([](WsPeer& peer) {
    peer.read_request();
    std::this_thread::sleep_for(500ms);
  });
  const auto started = std::chrono::steady_clock::now();
  auto timed_out = WsConnection::connect(request_for(silent.url("/x")), {3, 200ms});
  ASSERT_FALSE(timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 450ms);
  EXPECT_EQ(timed_out.error().text(), "Timed out waiting for the WebSocket upgrade response");
}

// Serves `redirects` redirects, alternating absolute and relative targets,
// then accepts; records every request head.
struct RedirectingServer {
  explicit RedirectingServer(int redirects)
      : server([this, redirects](WsPeer& peer) {
          const std::string request = peer.read_request();
          requests.push_back(request);
          const int hop = static_cast<int>(requests.size());
          if (hop <= redirects) {
            const std::string location =
                hop % 2 ? server.url("/hop" + std::to_string(hop)) : "/hop" + std::to_string(hop);
            peer.write_raw("HTTP/1.1 302 Found\r\nLocation: " + location +
                           "\r\nContent-Length: 0\r\n\r\n");
            return;
          }
          peer.accept(request);
        }) {}
  std::vector<std::string> requests;
  WsTestServer server;
};

TEST(WsClient, FollowsThreeRedirectsWithTheSameHeaders) {
  RedirectingServer redirecting(3);
  auto connection = connect_ok(request_for(redirecting.server.url("/start")));
  ASSERT_TRUE(connection);
  ASSERT_EQ(redirecting.requests.size(), 4u);
  const char* targets[] = {"GET /start ", "GET /hop1 ", "GET /hop2 ", "GET /hop3 "};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string& request = redirecting.requests[i];
    EXPECT_EQ(request.rfind(targets[i], 0), 0u) << request;
    EXPECT_EQ(WsPeer::header(request, "Host"), "trade.example:8443");
    EXPECT_EQ(WsPeer::header(request, "Cookie"), "JSESSIONID=abc; x=1");
    EXPECT_EQ(WsPeer::header(request, "Origin"), "https://trade.example");
  }
}

TEST(WsClient, FailsOnTheFourthRedirectAndOnARedirectWithoutLocation) {
  RedirectingServer redirecting(4);
  auto result = WsConnection::connect(request_for(redirecting.server.url("/start")));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "WebSocket error: Too many redirects (more than 3)");
  EXPECT_EQ(redirecting.requests.size(), 4u);

  WsTestServer nowhere([](WsPeer& peer) {
    peer.read_request();
    peer.write_raw("HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n");
  });
  auto declined = WsConnection::connect(request_for(nowhere.url("/x")));
  ASSERT_FALSE(declined);
  EXPECT_EQ(declined.error().text(),
            "The WebSocket handshake was declined by the remote peer (HTTP 302 Found)");

  // Only ws and wss lead anywhere, also after a redirect.
  WsTestServer elsewhere([](WsPeer& peer) {
    peer.read_request();
    peer.write_raw(
        "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/x\r\nContent-Length: 0\r\n\r\n");
  });
  auto other_scheme = WsConnection::connect(request_for(elsewhere.url("/x")));
  ASSERT_FALSE(other_scheme);
  EXPECT_EQ(other_scheme.error().display(), "WebSocket error: Unsupported URL scheme: http");
}

TEST(WsClient, SendsTheCookieOnlyToItsOrigin) {
  // The session's server sends the client to another port (another origin),
  // which sends it back.
  std::vector<std::string> home_requests;
  std::vector<std::string> away_requests;
  std::string away_url;
  WsTestServer home([&](WsPeer& peer) {
    home_requests.push_back(peer.read_request());
    if (home_requests.size() == 1) {
      peer.write_raw("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + away_url +
                     "\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    peer.accept(home_requests.back());
  });
  const std::string back_url = home.url("/back");
  WsTestServer away([&](WsPeer& peer) {
    away_requests.push_back(peer.read_request());
    peer.write_raw("HTTP/1.1 302 Found\r\nLocation: " + back_url + "\r\nContent-Length: 0\r\n\r\n");
  });
  away_url = away.url("/elsewhere");
  auto connection = connect_ok(request_for(home.url("/start")));
  ASSERT_TRUE(connection);
  ASSERT_EQ(away_requests.size(), 1u);
  EXPECT_EQ(away_requests[0].find("Cookie"), std::string::npos) << away_requests[0];
  EXPECT_EQ(WsPeer::header(away_requests[0], "Origin"), "https://trade.example");
  ASSERT_EQ(home_requests.size(), 2u);
  for (const std::string& request : home_requests) {
    EXPECT_EQ(WsPeer::header(request, "Cookie"), "JSESSIONID=abc; x=1");
  }
  EXPECT_EQ(home_requests[1].rfind("GET /back ", 0), 0u);
}

TEST(WsClient, NeverFollowsARedirectFromWssToWs) {
  WsTestServer plain(upgraded([](WsPeer&) {}));
  const std::string target = plain.url("/x");
  WsTestServer secure(
      [&](WsPeer& peer) {
        peer.read_request();
        peer.write_raw("HTTP/1.1 302 Found\r\nLocation: " + target +
                       "\r\nContent-Length: 0\r\n\r\n");
      },
      testing::test_server_tls());
  ::setenv("SSL_CERT_FILE", (testing::tls_data_dir() + "/ca.pem").c_str(), 1);
  auto result = WsConnection::connect(request_for(secure.url("/")));
  ::unsetenv("SSL_CERT_FILE");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(),
            "WebSocket error: Refused a redirect from wss to " + target + ": it would leave TLS");
  EXPECT_EQ(plain.connections(), 0);
}

TEST(WsClient, ConnectIsBoundedWhenThePeerDropsTheSyn) {
  // A listener with a backlog of 0 and one connection waiting in it drops
  // further SYNs, as a firewalled port does.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    (void)::connect(fillers.back(), reinterpret_cast<sockaddr*>(&address),
                    sizeof address);  // in progress: fills the backlog
  }
  std::this_thread::sleep_for(100ms);
  const std::string port = std::to_string(ntohs(address.sin_port));

  const auto started = std::chrono::steady_clock::now();
  auto result = WsConnection::connect(request_for("ws://127.0.0.1:" + port + "/x"), {3, 300ms});
  const auto spent = std::chrono::steady_clock::now() - started;
  for (const int fd : fillers) ::close(fd);
  ::close(listener);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Timed out connecting to 127.0.0.1:" + port);
  EXPECT_LT(spent, 10s) << "the system's own SYN retries take minutes";
}

TEST(WsClient, FailsWhenTheTlsServerNameCannotBeSet) {
  // SNI carries at most 255 bytes; a name of 300 is refused before any
  // lookup (one label that long could not be looked up anyway).
  const std::string host(300, 'a');
  auto result = WsConnection::connect(request_for("wss://" + host + "/x"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Failed to set the TLS server name (SNI): " + host);
}

// A text frame header announcing `length` bytes of payload.
std::string text_frame_header(std::uint64_t length) {
  std::string header = "\x81\x7f";
  for (int shift = 56; shift >= 0; shift -= 8)
    header += static_cast<char>((length >> shift) & 0xFF);
  return header;
}

// A message over the limit is read to its end without being kept; the read
// names its size and the limit, and the client closes with 1009 (message too
// big).
TEST(WsClient, MessagesOverTheLimitAreRefusedNamingTheirSize) {
  constexpr std::uint64_t kDefault = std::uint64_t{64} << 20;
  const std::string some(16, 'x');
  const std::string over_default = text_frame_header(kDefault + 1) + std::string(kDefault + 1, 'x');
  const std::string too_big = "\x03\xf1";  // close code 1009
  const struct {
    const char* name;
    std::size_t limit;
    std::string sent;  // by the server, after the upgrade
    WsReadStatus status;
    std::string data;        // what the read holds: the refusal, or the message's size
    std::string close_code;  // of the close frame the client sends, if any
  } cases[] = {
      {"at the default limit the client waits for the rest", kWsMaxMessageBytes,
       text_frame_header(kDefault) + some, WsReadStatus::TimedOut, "", ""},
      {"a byte over the default limit", kWsMaxMessageBytes, over_default, WsReadStatus::TooLarge,
       "message of 67108865 bytes is over the limit of 67108864 bytes", too_big},
      {"at a small limit", 1000, WsPeer::frame(0x1, std::string(1000, 'a')), WsReadStatus::Text,
       "1000", ""},
      {"over a small limit", 1000, WsPeer::frame(0x1, std::string(1001, 'a')),
       WsReadStatus::TooLarge, "message of 1001 bytes is over the limit of 1000 bytes", too_big},
      {"fragments within the limit", 1000,
       WsPeer::frame(0x1, std::string(500, 'a'), false) + WsPeer::frame(0x0, std::string(500, 'b')),
       WsReadStatus::Text, "1000", ""},
      {"fragments that pass the limit", 1000,
       WsPeer::frame(0x1, std::string(600, 'a'), false) +
           WsPeer::frame(0x0, std::string(600, 'b'), false) +
           WsPeer::frame(0x0, std::string(600, 'c')),
       WsReadStatus::TooLarge, "message of 1800 bytes is over the limit of 1000 bytes", too_big},
      {"fragments that pass the limit, then the server closes: the close is answered", 1000,
       WsPeer::frame(0x1, std::string(600, 'a'), false) +
           WsPeer::frame(0x0, std::string(600, 'b'), false) + WsPeer::frame(0x8, ""),
       WsReadStatus::TooLarge, "message of at least 1200 bytes is over the limit of 1000 bytes",
       "\x03\xe8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool waits = c.status == WsReadStatus::TimedOut;
    std::optional<testing::WsFrame> answer;
    {
      WsTestServer server(upgraded([&](WsPeer& peer) {
        peer.write_raw(c.sent);
        answer = peer.read_frame(c.close_code.empty() ? 1s : 10s);
      }));
      WsConnectOptions options;
      options.max_message_bytes = c.limit;
      auto connection = connect_ok(request_for(server.url("/")), options);
      ASSERT_TRUE(connection);
      connection->set_read_timeout(waits ? 200ms : 10s);
      WsRead read = connection->read();
      EXPECT_EQ(read.status, c.status);
      EXPECT_EQ(read.status == WsReadStatus::Text ? std::to_string(read.data.size()) : read.data,
                c.data);
      if (c.status == WsReadStatus::TooLarge) {
        const WsRead after = connection->read();
        EXPECT_EQ(after.status, WsReadStatus::Failed);
        EXPECT_EQ(after.data, "The WebSocket connection is closed");
      }
    }  // the server's handler has finished here
    ASSERT_EQ(answer.has_value(), !c.close_code.empty());
    if (answer) {
      EXPECT_EQ(answer->opcode, 0x8);
      EXPECT_EQ(answer->payload.substr(0, 2), c.close_code);
    }
  }
}

TEST(WsClient, ReadsMessagesAcrossTimeOuts) {
  WsTestServer server(upgraded([](WsPeer& peer) {
    peer.send_text("first");
    peer.send_binary(std::string("\0\1", 2));
    peer.send_ping("are you there");
    peer.write_raw(WsPeer::frame(0xA, "unasked"));
    // Half a frame, a pause longer than the read time-out, then the rest.
    const std::string whole = WsPeer::frame(0x1, "split across a time-out");
    peer.write_raw(whole.substr(0, 7));
    std::this_thread::sleep_for(350ms);
    peer.write_raw(whole.substr(7));
    // A fragmented message whose continuation comes after a time-out.
    peer.write_raw(WsPeer::frame(0x1, "frag", false));
    std::this_thread::sleep_for(350ms);
    peer.write_raw(WsPeer::frame(0x0, "mented"));
    auto pong = peer.read_frame();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->opcode, 0xA);
    EXPECT_EQ(pong->payload, "are you there");
    peer.send_close(1000);
    peer.read_frame();  // the client's answer
  }));
  auto connection = connect_ok(request_for(server.url("/")));
  ASSERT_TRUE(connection);
  connection->set_read_timeout(200ms);
  std::vector<std::pair<WsReadStatus, std::string>> seen;
  for (int i = 0; i < 40; ++i) {
    WsRead read = connection->read();
    if (read.status == WsReadStatus::TimedOut) {
      if (seen.empty() || seen.back().first != WsReadStatus::TimedOut)
        seen.emplace_back(read.status, "");
      continue;
    }
    seen.emplace_back(read.status, read.data);
    if (read.status == WsReadStatus::Closed || read.status == WsReadStatus::Failed) break;
  }
  const std::vector<std::pair<WsReadStatus, std::string>> expected = {
      {WsReadStatus::Text, "first"}, {WsReadStatus::Binary, std::string("\0\1", 2)},
      {WsReadStatus::Ping, ""},      {WsReadStatus::Pong, ""},
      {WsReadStatus::TimedOut, ""},  {WsReadStatus::Text, "split across a time-out"},
      {WsReadStatus::TimedOut, ""},  {WsReadStatus::Text, "fragmented"},
      {WsReadStatus::Closed, ""},
  };
  EXPECT_EQ(seen, expected);
}

TEST(WsClient, ReportsADroppedConnection) {
  WsTestServer server(upgraded([](WsPeer& peer) { peer.send_text("last"); }));
  auto connection = connect_ok(request_for(server.url("/")));
  ASSERT_TRUE(connection);
  connection->set_read_timeout(2s);
  EXPECT_EQ(connection->read().data, "last");
  const WsRead read = connection->read();
  EXPECT_EQ(read.status, WsReadStatus::Failed);
  EXPECT_EQ(read.data, "End of file");
  EXPECT_EQ(connection->read().status, WsReadStatus::Failed);
}

TEST(WsClient, ACloseFrameEndsTheStreamEvenIfTheServerKeepsTcpOpen) {
  WsTestServer server(upgraded([](WsPeer& peer) {
    peer.send_close(1000);
    std::this_thread::sleep_for(800ms);
  }));
  auto connection = connect_ok(request_for(server.url("/")));
  ASSERT_TRUE(connection);
  connection->set_read_timeout(200ms);
  EXPECT_EQ(connection->read().status, WsReadStatus::Closed);
  const auto started = std::chrono::steady_clock::now();
  (void)connection->close(300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 600ms);
}

TEST(WsClient, ReadsLargeMessages) {
  const std::string big(20 << 20, 'x');
  WsTestServer server(upgraded([&](WsPeer& peer) {
    peer.send_text(big);
    peer.send_text("after");
    peer.read_frame();
  }));
  auto connection = connect_ok(request_for(server.url("/")));
  ASSERT_TRUE(connection);
  connection->set_read_timeout(10s);
  const WsRead read = connection->read();
  EXPECT_EQ(read.status, WsReadStatus::Text);
  EXPECT_EQ(read.data.size(), big.size());
  EXPECT_EQ(connection->read().data, "after");
}

// A message that comes in many frames is read into one buffer of the size its
// head tells, not one grown frame by frame; a hint past the limit makes it no
// larger than the limit, and one that says too little only leaves the rest
// to growing.
TEST(WsClient, AMessageIsReadIntoABufferOfTheSizeItsHeadTells) {
  constexpr std::size_t kSize = 1 << 20;
  const std::string head = std::to_string(kSize) + "|";
  const std::string message = head + std::string(kSize - head.size(), 'x');
  const auto prefix = [](std::string_view first) -> std::size_t {
    const std::size_t bar = first.find('|');
    return bar == std::string_view::npos ? 0 : std::stoul(std::string(first.substr(0, bar)));
  };
  const struct {
    const char* name;
    std::function<std::size_t(std::string_view)> hint;
    std::size_t limit;
    std::size_t most_capacity;
  } cases[] = {
      {"the size told", prefix, kWsMaxMessageBytes, kSize + kWsReadSpareBytes},
      {"more than the limit", [](std::string_view) { return std::size_t{1} << 30; }, 2 * kSize,
       2 * kSize + kWsReadSpareBytes},
      {"too little", [](std::string_view) { return std::size_t{100}; }, kWsMaxMessageBytes,
       2 * kSize},
      {"nothing told", [](std::string_view) { return std::size_t{0}; }, kWsMaxMessageBytes,
       2 * kSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WsTestServer server(upgraded([&](WsPeer& peer) {
      std::string frames;
      constexpr std::size_t kFrame = 4096;
      for (std::size_t at = 0; at < message.size(); at += kFrame) {
        frames += WsPeer::frame(at == 0 ? 0x1 : 0x0, std::string_view(message).substr(at, kFrame),
                                at + kFrame >= message.size());
      }
      peer.write_raw(frames);
      peer.read_frame();
    }));
    WsConnectOptions options;
    options.max_message_bytes = c.limit;
    options.message_size_hint = c.hint;
    auto connection = connect_ok(request_for(server.url("/")), options);
    ASSERT_TRUE(connection);
    connection->set_read_timeout(10s);
    const WsRead read = connection->read();
    EXPECT_EQ(read.status, WsReadStatus::Text);
    EXPECT_TRUE(read.data == message);
    EXPECT_LE(read.data.capacity(), c.most_capacity);
    EXPECT_GE(read.data.capacity() - read.data.size(), kWsReadSpareBytes);
  }
}

TEST(WsClient, ClosesWithAnEmptyCloseFrame) {
  std::optional<testing::WsFrame> close_frame;
  {
    WsTestServer server(upgraded([&](WsPeer& peer) {
      close_frame = peer.read_frame();
      peer.send_close();
    }));
    auto connection = connect_ok(request_for(server.url("/")));
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->close(2s));
  }  // the server's handler has finished here
  ASSERT_TRUE(close_frame);
  EXPECT_EQ(close_frame->opcode, 0x8);
  EXPECT_TRUE(close_frame->masked);
  EXPECT_EQ(close_frame->payload, "");
}

TEST(WsClient, CloseIsBoundedWhenThePeerNeverAnswers) {
  WsTestServer server(upgraded([](WsPeer& peer) {
    peer.read_frame();
    std::this_thread::sleep_for(1s);
  }));
  auto connection = connect_ok(request_for(server.url("/")));
  ASSERT_TRUE(connection);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(connection->close(200ms));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 800ms);
}

TEST(WsClient, ReleasingDropsTheConnectionWithoutACloseFrame) {
  std::optional<testing::WsFrame> frame;
  bool eof = false;
  {
    WsTestServer server(upgraded([&](WsPeer& peer) {
      frame = peer.read_frame(3s);
      eof = peer.wait_eof(1s);
    }));
    connect_ok(request_for(server.url("/"))).reset();
  }
  EXPECT_FALSE(frame);
  EXPECT_TRUE(eof);
}

TEST(WsClient, VerifiesTheServerCertificate) {
  WsTestServer server(upgraded([](WsPeer& peer) { peer.send_text("secret"); }),
                      testing::test_server_tls());
  // The system roots do not know the test CA.
  ::unsetenv("SSL_CERT_FILE");
  auto untrusted = WsConnection::connect(request_for(server.url("/")));
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().text(),
            "certificate verify failed (SSL routines): unable to get local issuer certificate");

  ::setenv("SSL_CERT_FILE", (testing::tls_data_dir() + "/ca.pem").c_str(), 1);
  auto trusted = connect_ok(request_for(server.url("/")));
  ASSERT_TRUE(trusted);
  EXPECT_EQ(trusted->read().data, "secret");
  ::unsetenv("SSL_CERT_FILE");
}

TEST(WsClient, ChecksTheServerNameAgainstTheCertificate) {
  // The certificate is for 127.0.0.1 and localhost only.
  WsTestServer server(upgraded([](WsPeer&) {}), testing::test_server_tls(), "127.0.0.2");
  ::setenv("SSL_CERT_FILE", (testing::tls_data_dir() + "/ca.pem").c_str(), 1);
  auto result = WsConnection::connect(request_for(server.url("/")));
  ::unsetenv("SSL_CERT_FILE");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "certificate verify failed (SSL routines): IP address mismatch");
}

}  // namespace
}  // namespace vexmoor::net
