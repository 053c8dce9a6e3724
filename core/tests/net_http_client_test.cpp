#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/http_client.hpp"
#include "net_http_test_server.hpp"
#include "net_http_test_tls.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"

namespace vexmoor::net {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::http_response;
using testing::TestHttpServer;

constexpr const char* kAgent = "test-agent/1.0";

HttpClientOptions options(std::chrono::milliseconds timeout = 5s) {
  return HttpClientOptions{kAgent, timeout, timeout, 5};
}

std::string gzip(std::string_view data) {
  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, data.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string host_line(const TestHttpServer& server) {
  return "Host: 127.0.0.1:" + std::to_string(server.port());
}

TEST(HttpClient, GetSendsHeadersInGivenOrderWithoutContentLength) {
  TestHttpServer server([](const auto&) { return http_response(200, "ok"); });
  HttpClient client(options());
  auto response =
      client.send({HttpMethod::Get,
                   server.url("/page?x=1"),
                   {{"Accept", "text/html"}, {"X-Empty", ""}, {"X-Blank", " \t "}, {"Z-Last", "z"}},
                   std::nullopt});
  ASSERT_TRUE(response) << response.error().display();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "ok");
  EXPECT_EQ(response->url, server.url("/page?x=1"));
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.head, "GET /page?x=1 HTTP/1.1\r\n" + host_line(server) +
                              "\r\nUser-Agent: test-agent/1.0\r\nAccept: text/html\r\n"
                              "X-Empty:\r\nX-Blank:\r\nZ-Last: z\r\n\r\n");
}

TEST(HttpClient, BodyGetsContentLengthAndOwnCookieLineComesLast) {
  TestHttpServer server([](const testing::CapturedRequest& request) {
    if (request.target == "/login") {
      return http_response(200, "{}",
                           {"Set-Cookie: sess=S1; Path=/; HttpOnly", "Set-Cookie: other=O1"});
    }
    return http_response(200, "done");
  });
  HttpClient client(options());
  ASSERT_TRUE(client.send({HttpMethod::Get, server.url("/login"), {}, std::nullopt}));
  auto response = client.send({HttpMethod::Post,
                               server.url("/api/x"),
                               {{"Content-Type", "application/json"}, {"Cookie", "mine=1"}},
                               std::string(R"({"a":1})")});
  ASSERT_TRUE(response) << response.error().display();
  const auto request = server.requests().at(1);
  EXPECT_EQ(request.head,
            "POST /api/x HTTP/1.1\r\n" + host_line(server) +
                "\r\nUser-Agent: test-agent/1.0\r\nContent-Type: application/json\r\n"
                "Cookie: mine=1\r\nContent-Length: 7\r\nCookie: sess=S1;other=O1\r\n\r\n");
  EXPECT_EQ(request.body, R"({"a":1})");
}

TEST(HttpClient, ContentLengthOnlyWhenABodyIsGiven) {
  TestHttpServer server([](const auto&) { return http_response(204); });
  HttpClient client(options());
  ASSERT_TRUE(client.send({HttpMethod::Post, server.url("/empty"), {}, std::string()}));
  ASSERT_TRUE(client.send({HttpMethod::Post, server.url("/none"), {}, std::nullopt}));
  ASSERT_TRUE(client.send({HttpMethod::Delete, server.url("/gone"), {}, std::nullopt}));
  ASSERT_TRUE(client.send({HttpMethod::Put, server.url("/put"), {}, std::string("[1]")}));
  const auto requests = server.requests();
  const std::string common = "\r\n" + host_line(server) + "\r\nUser-Agent: test-agent/1.0\r\n";
  EXPECT_EQ(requests.at(0).head, "POST /empty HTTP/1.1" + common + "Content-Length: 0\r\n\r\n");
  EXPECT_EQ(requests.at(1).head, "POST /none HTTP/1.1" + common + "\r\n");
  EXPECT_EQ(requests.at(2).head, "DELETE /gone HTTP/1.1" + common + "\r\n");
  EXPECT_EQ(requests.at(3).head, "PUT /put HTTP/1.1" + common + "Content-Length: 3\r\n\r\n");
  EXPECT_EQ(requests.at(3).body, "[1]");
  EXPECT_EQ(server.connections(), 1) << "the kept-alive connection is reused";
}

TEST(HttpClient, DecodesGzipOnly) {
  const std::string compressed = gzip("hello, gzip");
  TestHttpServer server([&](const testing::CapturedRequest& request) {
    if (request.target == "/gzip") {
      return http_response(200, compressed, {"Content-Encoding: gzip"});
    }
    if (request.target == "/br")
      return http_response(200, "\x0b\x02\x80raw", {"Content-Encoding: br"});
    return http_response(200, "not gzip at all", {"Content-Encoding: gzip"});
  });
  HttpClient client(options());
  auto gzipped = client.send({HttpMethod::Get, server.url("/gzip"), {}, std::nullopt});
  ASSERT_TRUE(gzipped);
  EXPECT_EQ(gzipped->body, "hello, gzip");
  auto brotli = client.send({HttpMethod::Get, server.url("/br"), {}, std::nullopt});
  ASSERT_TRUE(brotli);
  EXPECT_EQ(brotli->body, "\x0b\x02\x80raw");
  EXPECT_THAT(brotli->headers,
              ::testing::Contains(std::pair<std::string, std::string>("Content-Encoding", "br")));
  auto broken = client.send({HttpMethod::Get, server.url("/bad"), {}, std::nullopt});
  ASSERT_TRUE(broken);
  ASSERT_FALSE(broken->text());
  EXPECT_EQ(broken->text().error().kind(), Error::Kind::Io);
}

// /r/N redirects to /r/N-1 until /r/0, which answers 200.
std::string redirect_chain(const testing::CapturedRequest& request) {
  if (request.target == "/r/0") return http_response(200, "arrived");
  const int hop = std::stoi(request.target.substr(3));
  return http_response(
      302, "",
      {"Location: /r/" + std::to_string(hop - 1), "Set-Cookie: hop" + std::to_string(hop) + "=1"});
}

TEST(HttpClient, FollowsFiveRedirectsAndRefusesTheSixth) {
  TestHttpServer server(redirect_chain);
  HttpClient client(options());
  auto five = client.send({HttpMethod::Get, server.url("/r/5"), {}, std::nullopt});
  ASSERT_TRUE(five) << five.error().display();
  EXPECT_EQ(five->body, "arrived");
  EXPECT_EQ(five->url, server.url("/r/0"));
  auto six = client.send({HttpMethod::Get, server.url("/r/6"), {}, std::nullopt});
  ASSERT_FALSE(six);
  EXPECT_EQ(six.error().kind(), Error::Kind::Http);
  EXPECT_EQ(six.error().text(), "Maximum (5) redirects followed");
}

TEST(HttpClient, RedirectDropsCallerCookieButCarriesStoredOnes) {
  TestHttpServer server(redirect_chain);
  HttpClient client(options());
  auto response = client.send({HttpMethod::Post,
                               server.url("/r/1"),
                               {{"Cookie", "mine=1"}, {"Content-Type", "text/plain"}, {"X-K", "k"}},
                               std::string("payload")});
  ASSERT_TRUE(response) << response.error().display();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[0].header_lines(), ::testing::Contains("Cookie: mine=1"));
  // A 302 after a POST is followed as a bodiless GET, as browsers do.
  EXPECT_EQ(requests[1].head,
            "GET /r/0 HTTP/1.1\r\n" + host_line(server) +
                "\r\nUser-Agent: test-agent/1.0\r\nX-K: k\r\nCookie: hop1=1\r\n\r\n");
}

// The headers a request carries to a second server on another port, which is
// another origin, after the first answers with a redirect there.
struct CrossOriginCase {
  std::string name;
  int status;
  HttpMethod method;
  std::optional<std::string> body;
  bool followed;
};

TEST(HttpClient, RedirectToAnotherOriginCarriesNoCredentials) {
  TestHttpServer other([](const auto&) { return http_response(200, "elsewhere"); });
  const std::string target = other.url("/landing");
  const CrossOriginCase cases[] = {
      {"GET 302", 302, HttpMethod::Get, std::nullopt, true},
      {"GET 307", 307, HttpMethod::Get, std::nullopt, true},
      {"bodiless POST 308", 308, HttpMethod::Post, std::nullopt, true},
      {"POST 302 becomes a bodiless GET", 302, HttpMethod::Post,
       std::string("{\"password\":\"pw\"}"), true},
      {"POST 307 would re-send the password", 307, HttpMethod::Post,
       std::string("{\"password\":\"pw\"}"), false},
      {"PUT 308 would re-send the body", 308, HttpMethod::Put, std::string("[1]"), false},
  };
  for (const auto& c : cases) {
    TestHttpServer origin(
        [&](const auto&) { return http_response(c.status, "", {"Location: " + target}); });
    const std::size_t before = other.requests().size();
    HttpClient client(options());
    auto response = client.send({c.method,
                                 origin.url("/api/auth/login"),
                                 {{"Cookie", "JSESSIONID=s"},
                                  {"X-CSRF-Token", "t0ken"},
                                  {"Authorization", "Bearer b"},
                                  {"X-Requested-With", "XMLHttpRequest"}},
                                 c.body});
    const auto arrived = other.requests();
    if (!c.followed) {
      ASSERT_FALSE(response) << c.name;
      EXPECT_EQ(response.error().kind(), Error::Kind::Http) << c.name;
      EXPECT_EQ(response.error().text(),
                "Refused a redirect of a request with a body to another origin: " + target)
          << c.name;
      EXPECT_EQ(arrived.size(), before) << c.name << ": nothing reached the other origin";
      continue;
    }
    ASSERT_TRUE(response) << c.name << ": " << response.error().display();
    EXPECT_EQ(response->body, "elsewhere") << c.name;
    ASSERT_EQ(arrived.size(), before + 1) << c.name;
    const auto& request = arrived.back();
    EXPECT_THAT(request.header_lines(), ::testing::Contains("X-Requested-With: XMLHttpRequest"))
        << c.name;
    for (const std::string_view secret : {"JSESSIONID", "t0ken", "Bearer"}) {
      EXPECT_THAT(request.head, ::testing::Not(HasSubstr(secret))) << c.name;
    }
    EXPECT_EQ(request.body, "") << c.name;
  }
}

TEST(HttpClient, SameOriginRedirectKeepsBodyAndHeaders) {
  TestHttpServer server([](const testing::CapturedRequest& request) {
    if (request.target == "/old") return http_response(307, "", {"Location: /new"});
    return http_response(200, "moved");
  });
  HttpClient client(options());
  auto response = client.send({HttpMethod::Post,
                               server.url("/old"),
                               {{"X-CSRF-Token", "t0ken"}, {"Content-Type", "application/json"}},
                               std::string("{\"a\":1}")});
  ASSERT_TRUE(response) << response.error().display();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_THAT(requests[1].header_lines(), ::testing::Contains("X-CSRF-Token: t0ken"));
  EXPECT_EQ(requests[1].body, "{\"a\":1}");
}

TEST(HttpClient, ResponseBodyIsCappedAsReceivedAndAsDecoded) {
  const std::string compressed_limit = gzip(std::string(1000, 'z'));
  const std::string compressed_over = gzip(std::string(1001, 'z'));
  TestHttpServer server([&](const testing::CapturedRequest& request) {
    if (request.target == "/raw-limit") return http_response(200, std::string(1000, 'r'));
    if (request.target == "/raw-over") return http_response(200, std::string(1001, 'r'));
    if (request.target == "/gzip-limit") {
      return http_response(200, compressed_limit, {"Content-Encoding: gzip"});
    }
    return http_response(200, compressed_over, {"Content-Encoding: gzip"});
  });
  HttpClientOptions small = options();
  small.max_body_bytes = 1000;
  HttpClient client(small);
  const struct {
    std::string path;
    std::string error;  // empty: accepted
  } cases[] = {
      {"/raw-limit", ""},
      {"/raw-over", "Response body larger than 1000 bytes, the most this client accepts"},
      {"/gzip-limit", ""},
      {"/gzip-over", "Response body decodes to more than 1000 bytes, the most this client accepts"},
  };
  for (const auto& c : cases) {
    auto response = client.send({HttpMethod::Get, server.url(c.path), {}, std::nullopt});
    if (c.error.empty()) {
      ASSERT_TRUE(response) << c.path << ": " << response.error().display();
      EXPECT_EQ(response->body.size(), 1000u) << c.path;
    } else {
      ASSERT_FALSE(response) << c.path;
      EXPECT_EQ(response.error().kind(), Error::Kind::Http) << c.path;
      EXPECT_EQ(response.error().text(), c.error) << c.path;
    }
  }
}

TEST(HttpClient, GzipBombFailsAtTheDefaultCap) {
  // About 100 KB on the wire that would inflate to 100 MiB.
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  const std::string zeros(1 << 20, '\0');
  std::string bomb;
  char out[65536];
  for (int mib = 0; mib < 100; ++mib) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(zeros.size());
    const int flush = mib == 99 ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(out);
      stream.avail_out = sizeof out;
      deflate(&stream, flush);
      bomb.append(out, sizeof out - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  ASSERT_LT(bomb.size(), 200'000u);
  TestHttpServer server(
      [&](const auto&) { return http_response(200, bomb, {"Content-Encoding: gzip"}); });
  HttpClient client(options(30s));
  auto response = client.send({HttpMethod::Get, server.url("/"), {}, std::nullopt});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind(), Error::Kind::Http);
  EXPECT_EQ(response.error().text(),
            "Response body decodes to more than 67108864 bytes, the most this client accepts");
}

TEST(HttpClient, RefusesControlCharactersInHeadersBeforeSending) {
  TestHttpServer server([](const auto&) { return http_response(200); });
  HttpClient client(options());
  for (const std::string& value : {std::string("a\r\nX-Injected: 1"), std::string("a\nb"),
                                   std::string("a\0b", 3), std::string("a\rb")}) {
    auto response =
        client.send({HttpMethod::Get, server.url("/"), {{"X-Value", value}}, std::nullopt});
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind(), Error::Kind::Http);
    EXPECT_THAT(response.error().text(), HasSubstr("X-Value"));
  }
  EXPECT_FALSE(client.send({HttpMethod::Get, server.url("/"), {{"Bad Name", "v"}}, std::nullopt}));
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, ErrorStatusBecomesHttpErrorWithUrlAndBody) {
  TestHttpServer server([](const auto&) {
    return http_response(401, R"({"error":"nope"})", {"Set-Cookie: seen=1"});
  });
  HttpClient client(options());
  const std::string url = server.url("/api/auth/login");
  auto response = client.send({HttpMethod::Post, url, {}, std::string("{}")});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().display(),
            "HTTP error: HTTP 401 from " + url + R"(: {"error":"nope"})");
  // perform hands the same response over as a value, and the cookie was kept.
  auto performed = client.perform({HttpMethod::Get, url, {}, std::nullopt});
  ASSERT_TRUE(performed);
  EXPECT_EQ(performed->status, 401);
  EXPECT_THAT(server.requests().at(1).header_lines(), ::testing::Contains("Cookie: seen=1"));
}

TEST(HttpClient, IgnoresProxyEnvironment) {
  TestHttpServer server([](const auto&) { return http_response(200, "direct"); });
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    ::setenv(name, "http://127.0.0.1:9", 1);
  }
  HttpClient client(options());
  auto response = client.send({HttpMethod::Get, server.url("/"), {}, std::nullopt});
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    ::unsetenv(name);
  }
  ASSERT_TRUE(response) << response.error().display();
  EXPECT_EQ(response->body, "direct");
}

TEST(HttpClient, TransportFailuresBecomeHttpErrors) {
  // A port that was just free refuses the connection.
  int port = 0;
  {
    TestHttpServer closed([](const auto&) { return std::string(); });
    port = closed.port();
  }
  HttpClient client(options());
  auto refused = client.send(
      {HttpMethod::Get, "http://127.0.0.1:" + std::to_string(port) + "/", {}, std::nullopt});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Error::Kind::Http);
  EXPECT_THAT(refused.error().text(), HasSubstr("onnect"));

  auto bad_scheme = client.send({HttpMethod::Get, "ftp://127.0.0.1/", {}, std::nullopt});
  ASSERT_FALSE(bad_scheme);
  EXPECT_EQ(bad_scheme.error().kind(), Error::Kind::Http);
}

TEST(HttpClient, TimesOutWithoutAnswerAndWhileReadingTheBody) {
  // A listening socket that never accepts: connect succeeds, nothing answers.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  HttpClient client(options(300ms));
  auto no_answer = client.send({HttpMethod::Get,
                                "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/",
                                {},
                                std::nullopt});
  ::close(silent);
  ASSERT_FALSE(no_answer);
  EXPECT_THAT(no_answer.error().text(), HasSubstr("timed out"));

  TestHttpServer short_body([](const auto&) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a part");
  });
  auto partial = client.send({HttpMethod::Get, short_body.url("/"), {}, std::nullopt});
  ASSERT_TRUE(partial) << "status and headers arrived";
  auto text = partial->text();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().kind(), Error::Kind::Io);
  EXPECT_THAT(text.error().text(), HasSubstr("timed out"));
}

// The second request of a kept-alive connection is read and the connection
// dropped before any answer, as a platform that acted on it and died would.
TEST(HttpClient, AtMostOnceRequestIsNeverSentAgainByTheLibrary) {
  for (const bool at_most_once : {false, true}) {
    SCOPED_TRACE(at_most_once ? "at most once" : "ordinary request");
    TestHttpServer server([](const testing::CapturedRequest& request) {
      if (request.target == "/order") return std::string();
      return http_response(200, "warm");
    });
    HttpClient client(options());
    ASSERT_TRUE(client.send({HttpMethod::Get, server.url("/warm"), {}, std::nullopt}));
    HttpRequest order{HttpMethod::Post, server.url("/order"), {}, std::string("{}")};
    order.at_most_once = at_most_once;
    auto answer = client.send(order);
    ASSERT_FALSE(answer);
    int orders = 0;
    for (const auto& request : server.requests()) orders += request.target == "/order";
    if (at_most_once) {
      EXPECT_EQ(orders, 1);
      EXPECT_TRUE(answer.error().outcome_unknown());
      EXPECT_EQ(answer.error().code(), ErrorCode::ConnectionLost);
    } else {
      // libcurl re-sends on its own over a fresh connection: the fault the
      // flag exists for.
      EXPECT_EQ(orders, 2);
    }
  }
}

TEST(HttpClient, AtMostOnceRequestGoesOnAConnectionOfItsOwn) {
  TestHttpServer server([](const auto&) { return http_response(200, "ok"); });
  HttpClient client(options());
  ASSERT_TRUE(client.send({HttpMethod::Get, server.url("/a"), {}, std::nullopt}));
  HttpRequest once{HttpMethod::Delete, server.url("/cancel"), {}, std::nullopt};
  once.at_most_once = true;
  ASSERT_TRUE(client.send(once));
  ASSERT_TRUE(client.send({HttpMethod::Get, server.url("/b"), {}, std::nullopt}));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].connection, 1);
  EXPECT_EQ(requests[1].connection, 2) << "not the kept-alive one";
  EXPECT_NE(requests[2].connection, 2) << "the once-only connection is not kept";
}

// Whether a failure may have left the request carried out decides between
// "failed" and "outcome unknown" for an order.
TEST(HttpClient, FailuresSayWhetherTheRequestMayHaveArrived) {
  int free_port = 0;
  {
    TestHttpServer closed([](const auto&) { return std::string(); });
    free_port = closed.port();
  }
  TestHttpServer hang_up([](const auto&) { return std::string(); });
  TestHttpServer slow([](const auto&) {
    std::this_thread::sleep_for(600ms);
    return http_response(200, "late");
  });
  TestHttpServer statuses([](const testing::CapturedRequest& request) {
    return http_response(std::stoi(request.target.substr(1)), "{}");
  });
  struct Case {
    std::string name;
    std::string url;
    ErrorCode code;
    bool outcome_unknown;
  };
  const std::vector<Case> cases = {
      {"refused", "http://127.0.0.1:" + std::to_string(free_port) + "/", ErrorCode::Unavailable,
       false},
      {"hung up after reading", hang_up.url("/"), ErrorCode::ConnectionLost, true},
      {"answer after the time-out", slow.url("/"), ErrorCode::TimedOut, true},
      {"401", statuses.url("/401"), ErrorCode::Unauthenticated, false},
      {"403", statuses.url("/403"), ErrorCode::Unauthenticated, false},
      {"404", statuses.url("/404"), ErrorCode::Refused, false},
      {"429", statuses.url("/429"), ErrorCode::RateLimited, false},
      {"502", statuses.url("/502"), ErrorCode::ServerError, true},
      {"504", statuses.url("/504"), ErrorCode::ServerError, true},
  };
  HttpClient client(options(300ms));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request{HttpMethod::Post, c.url, {}, std::string("{}")};
    request.at_most_once = true;
    auto answer = client.send(request);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind(), Error::Kind::Http);
    EXPECT_EQ(answer.error().code(), c.code);
    EXPECT_EQ(answer.error().outcome_unknown(), c.outcome_unknown);
  }
}

TEST(HttpClient, ServesSeveralThreadsAtOnce) {
  TestHttpServer server(
      [](const testing::CapturedRequest& request) { return http_response(200, request.target); });
  HttpClient client(options());
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        const std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
        auto response = client.send({HttpMethod::Get, server.url(path), {}, std::nullopt});
        if (response && response->body == path) ++good;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), 40);
}

class HttpsClient : public ::testing::Test {
 protected:
  void SetUp() override {
    cert_path_ = dir_ / "cert.pem";
    identity_ = std::make_unique<testing::TestTlsIdentity>(cert_path_.string());
    server_ = std::make_unique<TestHttpServer>(
        [](const auto&) { return http_response(200, "secret"); }, identity_->server_context());
  }
  void TearDown() override {
    server_.reset();
    identity_.reset();
    ::unsetenv("SSL_CERT_FILE");
  }
  vexmoor::testsupport::TempDir dir_;
  std::filesystem::path cert_path_;
  std::unique_ptr<testing::TestTlsIdentity> identity_;
  std::unique_ptr<TestHttpServer> server_;
};

TEST_F(HttpsClient, RefusesAnUntrustedCertificate) {
  ::unsetenv("SSL_CERT_FILE");
  HttpClient client(options());
  auto response = client.send({HttpMethod::Get, server_->url("/"), {}, std::nullopt});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind(), Error::Kind::Http);
  EXPECT_THAT(response.error().text(), HasSubstr("certificate"));
}

TEST_F(HttpsClient, TrustsTheCertificateNamedBySslCertFile) {
  ::setenv("SSL_CERT_FILE", cert_path_.c_str(), 1);
  HttpClient client(options());
  auto response = client.send({HttpMethod::Get, server_->url("/"), {}, std::nullopt});
  ASSERT_TRUE(response) << response.error().display();
  EXPECT_EQ(response->body, "secret");
}

TEST_F(HttpsClient, NeverFollowsARedirectToPlainHttp) {
  ::setenv("SSL_CERT_FILE", cert_path_.c_str(), 1);
  TestHttpServer plain([](const auto&) { return http_response(200, "downgraded"); });
  const std::string target = plain.url("/login");
  TestHttpServer secure(
      [&](const auto&) { return http_response(302, "", {"Location: " + target}); },
      identity_->server_context());
  HttpClient client(options());
  auto response =
      client.send({HttpMethod::Get, secure.url("/"), {{"X-CSRF-Token", "t"}}, std::nullopt});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind(), Error::Kind::Http);
  EXPECT_EQ(response.error().text(),
            "Refused a redirect from https to " + target + ": it would leave TLS");
  EXPECT_TRUE(plain.requests().empty());
}

}  // namespace
}  // namespace vexmoor::net
