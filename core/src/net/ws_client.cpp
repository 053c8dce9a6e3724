// The only translation unit that compiles Beast (it is expensive to build).
//
// Every wait is bounded by running the connection's own io_context for a
// limited time around an asynchronous operation: a socket receive time-out
// does not interrupt Asio's synchronous reads, and a pending async_read
// survives an io_context that stopped because its time ran out, so the next
// read continues the same message.
#include "net/ws_client.hpp"

#include <algorithm>
#include <optional>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>

#include "net/ws_client_url.hpp"

namespace vexmoor::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using PlainStream = websocket::stream<tcp::socket>;
using TlsStream = websocket::stream<ssl::stream<tcp::socket>>;

// Larger messages fail the read (and so end the stream); a full instrument
// list of a big platform is a few tens of megabytes.
constexpr std::size_t kMaxMessageBytes = std::size_t{256} << 20;
// A read buffer grown past this by one large message is released afterwards.
constexpr std::size_t kKeptBufferBytes = std::size_t{1} << 20;

bool sendable(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

Result<void> check_headers(const WsUpgradeRequest& request) {
  if (!sendable(request.host)) {
    return Error::websocket("Failed to build WS request: invalid value for header Host");
  }
  for (const WsHeader& header : request.extra_headers) {
    if (header.name.empty() || !sendable(header.name) ||
        header.name.find_first_of(": \t") != std::string::npos) {
      return Error::websocket("Failed to build WS request: invalid header name " +
                              std::string(header.name.substr(0, 64)));
    }
    if (!sendable(header.value)) {
      return Error::websocket("Failed to build WS request: invalid value for header " +
                              header.name);
    }
  }
  return {};
}

Error library_error(const beast::error_code& ec) { return Error::websocket(ec.message()); }

}  // namespace

struct WsConnection::Impl {
  // Declared first so that it is destroyed last: pending handlers refer to
  // the members below and are dropped, never run, when it goes.
  asio::io_context io;
  std::unique_ptr<ssl::context> tls_context;
  beast::flat_buffer buffer;
  std::chrono::milliseconds read_timeout{15000};

  bool read_pending = false;
  bool read_done = false;
  beast::error_code read_error;
  // A ping or pong seen inside the pending read; read() reports it at once
  // (the read itself goes on, as after a time-out).
  std::optional<websocket::frame_type> control_received;
  bool close_received = false;
  bool closing = false;
  bool close_done = false;
  beast::error_code close_error;
  bool unusable = false;

  // Exactly one is set; destroyed before the io_context.
  std::unique_ptr<PlainStream> plain;
  std::unique_ptr<TlsStream> tls;

  ~Impl() {
    plain.reset();
    tls.reset();
  }

  template <class Fn>
  decltype(auto) with_stream(Fn&& fn) {
    if (plain) return fn(*plain);
    return fn(*tls);
  }

  // Runs the io_context until `done` or until `limit` has passed.
  void run_until_done(const bool& done, std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < deadline) {
      io.restart();
      io.run_until(deadline);
      if (!done && io.stopped()) break;  // out of work: nothing is left to complete
    }
  }
};

namespace {

enum class HopStatus { Open, Redirect };

struct HopResult {
  HopStatus status = HopStatus::Open;
  std::string location;  // for Redirect
};

template <class Stream>
void configure_stream(Stream& ws, WsConnection::Impl& impl, const WsUpgradeRequest& request) {
  ws.secure_prng(true);
  ws.read_message_max(kMaxMessageBytes);
  ws.set_option(websocket::stream_base::decorator(
      [host = request.host, extra = request.extra_headers](websocket::request_type& req) {
        // Beast writes its own header set; rebuild it in the platform's
        // browser order, keeping Beast's key so that it can check the accept.
        const std::string key(req[http::field::sec_websocket_key]);
        req.clear();
        req.insert(http::field::host, host);
        req.insert(http::field::connection, "Upgrade");
        req.insert(http::field::upgrade, "websocket");
        req.insert(http::field::sec_websocket_version, "13");
        req.insert(http::field::sec_websocket_key, key);
        for (const WsHeader& header : extra) req.insert(header.name, header.value);
      }));
  ws.control_callback([&impl](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::close) {
      impl.close_received = true;
      return;
    }
    // Only reads report pings and pongs, not the closing handshake.
    if (!impl.read_pending || impl.closing) return;
    impl.control_received = kind;
    impl.io.stop();  // the pong to a ping is written when the next read runs
  });
}

std::string declined_text(const websocket::response_type& response) {
  const auto reason = response.reason();
  return fmt::format("The WebSocket handshake was declined by the remote peer (HTTP {}{}{})",
                     response.result_int(), reason.empty() ? "" : " ",
                     std::string_view(reason.data(), reason.size()));
}

std::string tls_failure_text(const beast::error_code& ec, SSL* ssl) {
  std::string text = ec.message();
  const long verify = SSL_get_verify_result(ssl);
  if (verify != X509_V_OK) text += fmt::format(": {}", X509_verify_cert_error_string(verify));
  return text;
}

// Runs the upgrade exchange on an open transport.
template <class Stream>
Result<HopResult> upgrade(Stream& ws, WsConnection::Impl& impl, const WsUpgradeRequest& request,
                          const WsEndpoint& endpoint, std::chrono::milliseconds limit) {
  configure_stream(ws, impl, request);
  websocket::response_type response;
  bool done = false;
  beast::error_code ec;
  ws.async_handshake(response, request.host, endpoint.target, [&](beast::error_code result) {
    ec = result;
    done = true;
  });
  impl.run_until_done(done, limit);
  if (!done) return Error::websocket("Timed out waiting for the WebSocket upgrade response");
  if (ec == websocket::error::upgrade_declined) {
    const int status = response.result_int();
    const auto location = response[http::field::location];
    if (status >= 300 && status < 400 && !location.empty()) {
      return HopResult{HopStatus::Redirect, std::string(location.data(), location.size())};
    }
    return Error::websocket(declined_text(response));
  }
  if (ec) return library_error(ec);
  return HopResult{};
}

Result<HopResult> open_hop(WsConnection::Impl& impl, const WsUpgradeRequest& request,
                           const WsEndpoint& endpoint, const WsConnectOptions& options) {
  beast::error_code ec;
  tcp::resolver resolver(impl.io);
  const auto addresses = resolver.resolve(endpoint.host, endpoint.port, ec);
  if (ec) return library_error(ec);

  if (!endpoint.tls) {
    impl.plain = std::make_unique<PlainStream>(impl.io);
    auto& socket = impl.plain->next_layer();
    asio::connect(socket, addresses, ec);
    if (ec) return library_error(ec);
    socket.set_option(tcp::no_delay(true), ec);
    return upgrade(*impl.plain, impl, request, endpoint, options.handshake_timeout);
  }

  impl.tls_context = std::make_unique<ssl::context>(ssl::context::tls_client);
  impl.tls_context->set_default_verify_paths(ec);  // honours SSL_CERT_FILE / SSL_CERT_DIR
  if (ec) return library_error(ec);
  impl.tls_context->set_verify_mode(ssl::verify_peer);
  impl.tls = std::make_unique<TlsStream>(impl.io, *impl.tls_context);
  SSL* ssl_handle = impl.tls->next_layer().native_handle();
  if (endpoint.host_is_ip) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_handle), endpoint.host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl_handle, endpoint.host.c_str());
    SSL_set1_host(ssl_handle, endpoint.host.c_str());
  }
  auto& socket = impl.tls->next_layer().next_layer();
  asio::connect(socket, addresses, ec);
  if (ec) return library_error(ec);
  socket.set_option(tcp::no_delay(true), ec);

  const auto started = std::chrono::steady_clock::now();
  bool done = false;
  impl.tls->next_layer().async_handshake(ssl::stream_base::client, [&](beast::error_code result) {
    ec = result;
    done = true;
  });
  impl.run_until_done(done, options.handshake_timeout);
  if (!done) return Error::websocket("Timed out in the TLS handshake");
  if (ec) return Error::websocket(tls_failure_text(ec, ssl_handle));
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  return upgrade(*impl.tls, impl, request, endpoint,
                 std::max(options.handshake_timeout - spent, std::chrono::milliseconds{1}));
}

}  // namespace

Result<std::unique_ptr<WsConnection>> WsConnection::connect(const WsUpgradeRequest& request,
                                                            const WsConnectOptions& options) {
  if (auto checked = check_headers(request); !checked) return std::move(checked).error();
  std::string url = request.url;
  for (int redirects = 0;; ++redirects) {
    auto endpoint = parse_ws_url(url);
    if (!endpoint) return std::move(endpoint).error();
    // A fresh io_context per hop: handlers left behind by a failed hop are
    // dropped with it.
    auto impl = std::make_unique<Impl>();
    auto hop = open_hop(*impl, request, *endpoint, options);
    if (!hop) return std::move(hop).error();
    if (hop->status == HopStatus::Open) {
      return std::unique_ptr<WsConnection>(new WsConnection(std::move(impl)));
    }
    if (redirects >= options.max_redirects) {
      return Error::websocket(
          fmt::format("Too many redirects (more than {})", options.max_redirects));
    }
    auto next = redirect_url(url, hop->location);
    if (!next) return std::move(next).error();
    url = std::move(*next);
  }
}

WsConnection::WsConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WsConnection::~WsConnection() = default;

void WsConnection::set_read_timeout(std::chrono::milliseconds timeout) {
  impl_->read_timeout = timeout;
}

std::chrono::milliseconds WsConnection::read_timeout() const { return impl_->read_timeout; }

WsRead WsConnection::read() {
  Impl& impl = *impl_;
  if (impl.unusable) return {WsReadStatus::Failed, "The WebSocket connection is closed"};
  if (!impl.read_pending) {
    impl.read_pending = true;
    impl.read_done = false;
    impl.with_stream([&impl](auto& ws) {
      ws.async_read(impl.buffer, [&impl](beast::error_code ec, std::size_t) {
        impl.read_error = ec;
        impl.read_done = true;
      });
    });
  }
  impl.run_until_done(impl.read_done, impl.read_timeout);
  if (impl.control_received) {
    const bool ping = *impl.control_received == websocket::frame_type::ping;
    impl.control_received.reset();
    if (!impl.read_done) return {ping ? WsReadStatus::Ping : WsReadStatus::Pong, {}};
  }
  if (!impl.read_done) {
    // The peer's close frame is answered inside the pending read, which then
    // waits for the peer to drop TCP; the stream is over either way.
    if (impl.close_received) {
      impl.unusable = true;
      return {WsReadStatus::Closed, {}};
    }
    return {WsReadStatus::TimedOut, {}};
  }
  impl.read_pending = false;
  if (impl.read_error) {
    impl.unusable = true;
    if (impl.read_error == websocket::error::closed) return {WsReadStatus::Closed, {}};
    return {WsReadStatus::Failed, impl.read_error.message()};
  }
  const bool text = impl.with_stream([](auto& ws) { return ws.got_text(); });
  const auto bytes = impl.buffer.data();
  WsRead result{text ? WsReadStatus::Text : WsReadStatus::Binary, {}};
  result.data.reserve(bytes.size() + kWsReadSpareBytes);
  result.data.assign(static_cast<const char*>(bytes.data()), bytes.size());
  impl.buffer.clear();
  if (impl.buffer.capacity() > kKeptBufferBytes) impl.buffer.shrink_to_fit();
  return result;
}

Result<void> WsConnection::close(std::chrono::milliseconds bound) {
  Impl& impl = *impl_;
  impl.closing = true;
  impl.close_done = false;
  impl.with_stream([&impl](auto& ws) {
    ws.async_close(websocket::close_reason{}, [&impl](beast::error_code ec) {
      impl.close_error = ec;
      impl.close_done = true;
    });
  });
  impl.run_until_done(impl.close_done, bound);
  impl.unusable = true;
  if (!impl.close_done) return Error::websocket("Timed out closing the WebSocket connection");
  if (impl.close_error) return library_error(impl.close_error);
  return {};
}

}  // namespace vexmoor::net
