// The only translation unit that compiles Beast (it is expensive to build).
//
// Every wait is bounded by running the connection's own io_context for a
// limited time around an asynchronous operation: a socket receive time-out
// does not interrupt Asio's synchronous reads, and a pending async_read
// survives an io_context that stopped because its time ran out, so the next
// read continues the same message.
#include "net/ws_client.hpp"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <fmt/format.h>
#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "net/http_text.hpp"
#include "net/resolve.hpp"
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

using Clock = std::chrono::steady_clock;

// How long a client that refused a message too large waits for its close
// frame to go out (and the peer's answer) before it drops the connection.
constexpr std::chrono::milliseconds kRefusedMessageCloseWait{1000};
// The most a read of a message over the limit takes in at a time: it is
// dropped piece by piece.
constexpr std::size_t kDiscardedPieceBytes = 64 << 10;

// Asio's (first form) dynamic buffer over a std::string: Beast reads a
// message straight into the text that read() hands over, without a second
// copy, and the text keeps kWsReadSpareBytes of room after its end.
class MessageBuffer {
 public:
  using const_buffers_type = asio::const_buffer;
  using mutable_buffers_type = asio::mutable_buffer;

  // Past the connection's limit by a byte, so that read() sees a message
  // pass the limit (and refuses it with a close frame) before this refuses
  // to grow; read() bounds every read by it as well.
  void set_max_size(std::size_t bytes) { max_size_ = bytes; }

  std::size_t size() const { return size_; }
  std::size_t max_size() const { return max_size_; }
  std::size_t capacity() const {
    return text_.capacity() > kWsReadSpareBytes ? text_.capacity() - kWsReadSpareBytes : 0;
  }
  const_buffers_type data() const { return {text_.data(), size_}; }

  mutable_buffers_type prepare(std::size_t n) {
    if (n > max_size() - size_) throw std::length_error("WebSocket message too large");
    // Beast asks for the rest of a final frame at once, so one reservation
    // usually fits the whole message; growing by half bounds the copies of
    // a message that comes in many frames.
    const std::size_t needed = size_ + n + kWsReadSpareBytes;
    if (text_.capacity() < needed) {
      text_.reserve(std::max(needed, text_.capacity() + text_.capacity() / 2));
    }
    text_.resize(size_ + n);
    return {text_.data() + size_, n};
  }
  void commit(std::size_t n) {
    size_ += std::min(n, text_.size() - size_);
    text_.resize(size_);
  }
  // Room for a message of `bytes` (and the spare bytes) without growing.
  void reserve(std::size_t bytes) { text_.reserve(bytes + kWsReadSpareBytes); }
  std::string_view view() const { return {text_.data(), size_}; }

  void consume(std::size_t n) {
    const std::size_t gone = std::min(n, size_);
    text_.erase(0, gone);
    size_ -= gone;
  }

  // The message read so far; the buffer starts empty again.
  std::string take() {
    text_.resize(size_);
    size_ = 0;
    return std::exchange(text_, std::string());
  }

 private:
  std::string text_;
  std::size_t size_ = 0;
  std::size_t max_size_ = kWsMaxMessageBytes + 1;
};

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

struct WsInterrupter::Socket {
  std::mutex mutex;  // held only for a shutdown call, which never blocks
  int fd = -1;       // -1 once the connection is gone: the number may be reused
};

struct WsConnection::Impl {
  // Declared first so that it is destroyed last: pending handlers refer to
  // the members below and are dropped, never run, when it goes.
  asio::io_context io;
  std::shared_ptr<WsInterrupter::Socket> interrupt_target =
      std::make_shared<WsInterrupter::Socket>();
  std::unique_ptr<ssl::context> tls_context;
  MessageBuffer buffer;
  std::size_t max_message_bytes = kWsMaxMessageBytes;
  std::function<std::size_t(std::string_view)> message_size_hint;
  // The hint of the message being read was taken (or given up).
  bool size_hinted = false;
  // Bytes of a message over the limit read (and dropped) so far, while the
  // rest of it is read for its size.
  std::optional<std::uint64_t> too_large;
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
    {
      std::lock_guard lock(interrupt_target->mutex);
      interrupt_target->fd = -1;
    }
    plain.reset();
    tls.reset();
  }

  tcp::socket& socket() { return plain ? plain->next_layer() : tls->next_layer().next_layer(); }

  template <class Fn>
  decltype(auto) with_stream(Fn&& fn) {
    if (plain) return fn(*plain);
    return fn(*tls);
  }

  // Runs the io_context until `done` or until `limit` has passed.
  void run_until_done(const bool& done, Clock::duration limit) {
    run_until_done(done, Clock::now() + limit);
  }
  void run_until_done(const bool& done, Clock::time_point deadline) {
    while (!done && Clock::now() < deadline) {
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
  // No limit of Beast's own: it would refuse a frame without telling its
  // size. read() refuses a message announced over max_message_bytes itself.
  ws.read_message_max(0);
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
                          const WsEndpoint& endpoint, Clock::time_point deadline,
                          WsDeclined* declined) {
  configure_stream(ws, impl, request);
  websocket::response_type response;
  bool done = false;
  beast::error_code ec;
  ws.async_handshake(response, request.host, endpoint.target, [&](beast::error_code result) {
    ec = result;
    done = true;
  });
  impl.run_until_done(done, deadline);
  if (!done) return Error::websocket("Timed out waiting for the WebSocket upgrade response");
  if (ec == websocket::error::upgrade_declined) {
    const auto status = static_cast<int>(response.result_int());  // three digits
    const auto location = response[http::field::location];
    if (status >= 300 && status < 400 && !location.empty()) {
      return HopResult{HopStatus::Redirect, std::string(location.data(), location.size())};
    }
    if (declined != nullptr) {
      declined->status = status;
      declined->headers.clear();
      for (const auto& field : response) {
        declined->headers.push_back({std::string(field.name_string()), std::string(field.value())});
      }
      declined->body = response.body();
    }
    return Error::websocket(declined_text(response));
  }
  if (ec) return library_error(ec);
  return HopResult{};
}

// The server's name for SNI and the name (or address) its certificate must
// carry; a failure here would leave the peer unchecked, so it ends the hop.
Result<void> set_expected_peer(SSL* ssl_handle, const WsEndpoint& endpoint) {
  if (endpoint.host_is_ip) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_handle), endpoint.host.c_str()) != 1) {
      return Error::websocket("Failed to set the TLS peer address to check: " + endpoint.host);
    }
    return {};
  }
  if (SSL_set_tlsext_host_name(ssl_handle, endpoint.host.c_str()) != 1) {
    return Error::websocket("Failed to set the TLS server name (SNI): " + endpoint.host);
  }
  if (SSL_set1_host(ssl_handle, endpoint.host.c_str()) != 1) {
    return Error::websocket("Failed to set the TLS host name to check: " + endpoint.host);
  }
  return {};
}

Result<std::vector<tcp::endpoint>> resolve(const WsEndpoint& endpoint, Clock::time_point deadline) {
  const Resolution resolution = resolve_until(endpoint.host, endpoint.port, deadline);
  if (resolution.timed_out) return Error::websocket("Timed out resolving " + endpoint.host);
  if (resolution.gai_error != 0) {
    return library_error(asio::detail::socket_ops::translate_addrinfo_error(resolution.gai_error));
  }
  std::vector<tcp::endpoint> addresses;
  for (const ResolvedAddress& resolved : resolution.addresses) {
    tcp::endpoint address;
    std::memcpy(address.data(), &resolved.address, resolved.length);
    address.resize(resolved.length);
    addresses.push_back(address);
  }
  if (addresses.empty()) return library_error(asio::error::host_not_found);
  return addresses;
}

// Tries the addresses in turn, all under one deadline: a peer that drops
// SYNs would otherwise hold the caller for the system's minutes of retries.
Result<void> connect_socket(tcp::socket& socket, WsConnection::Impl& impl,
                            const std::vector<tcp::endpoint>& addresses, const WsEndpoint& endpoint,
                            Clock::time_point deadline) {
  bool done = false;
  beast::error_code ec;
  asio::async_connect(socket, addresses, [&](beast::error_code result, const tcp::endpoint&) {
    ec = result;
    done = true;
  });
  impl.run_until_done(done, deadline);
  if (!done) {
    return Error::websocket(
        fmt::format("Timed out connecting to {}:{}", endpoint.host, endpoint.port));
  }
  if (ec) return library_error(ec);
  socket.set_option(tcp::no_delay(true), ec);
  return {};
}

// Name resolution, TCP connect, TLS handshake and upgrade, all within the
// hop's time limit.
Result<HopResult> open_hop(WsConnection::Impl& impl, const WsUpgradeRequest& request,
                           const WsEndpoint& endpoint, const WsConnectOptions& options) {
  const auto deadline = Clock::now() + options.handshake_timeout;
  beast::error_code ec;
  SSL* ssl_handle = nullptr;
  if (endpoint.tls) {
    impl.tls_context = std::make_unique<ssl::context>(ssl::context::tls_client);
    impl.tls_context->set_default_verify_paths(ec);  // honours SSL_CERT_FILE / SSL_CERT_DIR
    if (ec) return library_error(ec);
    impl.tls_context->set_verify_mode(ssl::verify_peer);
    impl.tls = std::make_unique<TlsStream>(impl.io, *impl.tls_context);
    ssl_handle = impl.tls->next_layer().native_handle();
    if (auto expected = set_expected_peer(ssl_handle, endpoint); !expected) {
      return std::move(expected).error();
    }
  } else {
    impl.plain = std::make_unique<PlainStream>(impl.io);
  }

  auto addresses = resolve(endpoint, deadline);
  if (!addresses) return std::move(addresses).error();
  if (auto connected = connect_socket(impl.socket(), impl, *addresses, endpoint, deadline);
      !connected) {
    return std::move(connected).error();
  }
  if (!endpoint.tls)
    return upgrade(*impl.plain, impl, request, endpoint, deadline, options.declined);

  bool done = false;
  impl.tls->next_layer().async_handshake(ssl::stream_base::client, [&](beast::error_code result) {
    ec = result;
    done = true;
  });
  impl.run_until_done(done, deadline);
  if (!done) return Error::websocket("Timed out in the TLS handshake");
  if (ec) return Error::websocket(tls_failure_text(ec, ssl_handle));
  return upgrade(*impl.tls, impl, request, endpoint, deadline, options.declined);
}

bool is_credential_header(std::string_view name) {
  return equals_ignoring_case(name, "Cookie") || equals_ignoring_case(name, "Authorization");
}

// The request of one hop: the session's credentials go only to the origin
// of the first URL, which is where they came from.
WsUpgradeRequest request_for_hop(const WsUpgradeRequest& first, const WsEndpoint& first_endpoint,
                                 const std::string& url, const WsEndpoint& endpoint) {
  WsUpgradeRequest hop{url, first.host, first.extra_headers};
  if (!same_origin(first_endpoint, endpoint)) {
    std::erase_if(hop.extra_headers,
                  [](const WsHeader& header) { return is_credential_header(header.name); });
  }
  return hop;
}

}  // namespace

Result<std::unique_ptr<WsConnection>> WsConnection::connect(const WsUpgradeRequest& request,
                                                            const WsConnectOptions& options) {
  if (auto checked = check_headers(request); !checked) return std::move(checked).error();
  auto first_endpoint = parse_ws_url(request.url);
  if (!first_endpoint) return std::move(first_endpoint).error();
  std::string url = request.url;
  WsEndpoint endpoint = *first_endpoint;
  for (int redirects = 0;; ++redirects) {
    // A fresh io_context per hop: handlers left behind by a failed hop are
    // dropped with it.
    auto impl = std::make_unique<Impl>();
    impl->max_message_bytes = options.max_message_bytes;
    impl->message_size_hint = options.message_size_hint;
    impl->buffer.set_max_size(options.max_message_bytes + 1);
    auto hop = open_hop(*impl, request_for_hop(request, *first_endpoint, url, endpoint), endpoint,
                        options);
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
    auto next_endpoint = parse_ws_url(*next);
    if (!next_endpoint) return std::move(next_endpoint).error();
    if (endpoint.tls && !next_endpoint->tls) {
      return Error::websocket("Refused a redirect from wss to " + *next + ": it would leave TLS");
    }
    url = std::move(*next);
    endpoint = std::move(*next_endpoint);
  }
}

WsConnection::WsConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  std::lock_guard lock(impl_->interrupt_target->mutex);
  impl_->interrupt_target->fd = impl_->socket().native_handle();
}

WsConnection::~WsConnection() = default;

void WsConnection::set_read_timeout(std::chrono::milliseconds timeout) {
  impl_->read_timeout = timeout;
}

std::chrono::milliseconds WsConnection::read_timeout() const { return impl_->read_timeout; }

WsInterrupter WsConnection::interrupter() const {
  WsInterrupter interrupter;
  interrupter.socket_ = impl_->interrupt_target;
  return interrupter;
}

bool WsConnection::more_arrived() const {
  int waiting = 0;
  std::lock_guard lock(impl_->interrupt_target->mutex);
  const int fd = impl_->interrupt_target->fd;
  return fd >= 0 && ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0;
}

void WsInterrupter::interrupt() const {
  if (!socket_) return;
  std::lock_guard lock(socket_->mutex);
  // The descriptor stays open (the owner closes it); only its I/O ends.
  if (socket_->fd >= 0) ::shutdown(socket_->fd, SHUT_RDWR);
}

namespace {

// Sends a close frame with status 1009 (message too big) and waits a little
// for the close handshake; the connection is unusable either way. `whole`:
// `size` is the message's size, else what its frames had announced when the
// stream failed.
WsRead refuse_too_large(WsConnection::Impl& impl, std::uint64_t size, bool whole) {
  impl.too_large.reset();
  impl.closing = true;
  impl.close_done = false;
  impl.with_stream([&impl](auto& ws) {
    ws.async_close(websocket::close_code::too_big, [&impl](beast::error_code ec) {
      impl.close_error = ec;
      impl.close_done = true;
    });
  });
  impl.run_until_done(impl.close_done, kRefusedMessageCloseWait);
  impl.unusable = true;
  return {WsReadStatus::TooLarge,
          fmt::format("message of {}{} bytes is over the limit of {} bytes",
                      whole ? "" : "at least ", size, impl.max_message_bytes)};
}

// Makes the buffer of a message whose first bytes have come as large as
// they say it will be.
void take_size_hint(WsConnection::Impl& impl) {
  if (impl.size_hinted || !impl.message_size_hint) return;
  const std::size_t hint = impl.message_size_hint(impl.buffer.view());
  if (hint == 0 && impl.buffer.size() < WsConnectOptions::kMessageHeadBytes) return;  // ask again
  impl.size_hinted = true;
  if (hint > impl.buffer.size()) impl.buffer.reserve(std::min(hint, impl.max_message_bytes));
}

}  // namespace

WsRead WsConnection::read() {
  Impl& impl = *impl_;
  if (impl.unusable) return {WsReadStatus::Failed, "The WebSocket connection is closed"};
  const auto deadline = Clock::now() + impl.read_timeout;
  // A message is read a piece at a time, so that its size is known (the
  // rest of the current frame, from its header) before the rest is read.
  for (;;) {
    if (!impl.read_pending) {
      impl.read_pending = true;
      impl.read_done = false;
      const std::size_t room =
          impl.too_large ? kDiscardedPieceBytes : impl.buffer.max_size() - impl.buffer.size();
      impl.with_stream([&impl, room](auto& ws) {
        ws.async_read_some(impl.buffer, room, [&impl](beast::error_code ec, std::size_t) {
          impl.read_error = ec;
          impl.read_done = true;
        });
      });
    }
    impl.run_until_done(impl.read_done, deadline);
    if (impl.control_received) {
      const bool ping = *impl.control_received == websocket::frame_type::ping;
      impl.control_received.reset();
      // A piece read meanwhile is taken up by the next read; only a whole
      // message or a failure goes before the ping.
      const bool piece = impl.read_done && !impl.read_error &&
                         !impl.with_stream([](auto& ws) { return ws.is_message_done(); });
      if (!impl.read_done || piece) return {ping ? WsReadStatus::Ping : WsReadStatus::Pong, {}};
    }
    if (!impl.read_done) {
      // The peer's close frame is answered inside the pending read, which
      // then waits for the peer to drop TCP; the stream is over either way.
      if (impl.close_received) {
        impl.unusable = true;
        return {WsReadStatus::Closed, {}};
      }
      return {WsReadStatus::TimedOut, {}};
    }
    impl.read_pending = false;
    if (impl.read_error) {
      impl.unusable = true;
      if (impl.too_large)
        return refuse_too_large(impl, *impl.too_large + impl.buffer.take().size(), false);
      if (impl.read_error == websocket::error::closed) return {WsReadStatus::Closed, {}};
      return {WsReadStatus::Failed, impl.read_error.message()};
    }
    const bool done = impl.with_stream([](auto& ws) { return ws.is_message_done(); });
    if (impl.too_large) {
      *impl.too_large += impl.buffer.take().size();
      if (done) return refuse_too_large(impl, *impl.too_large, true);
      continue;
    }
    // Mid-message the hint (asked with the least initial size) is what the
    // current frame still holds; later frames may add more.
    const std::uint64_t announced =
        impl.buffer.size() +
        (done ? 0 : impl.with_stream([](auto& ws) { return ws.read_size_hint(1); }));
    if (announced > impl.max_message_bytes) {
      // Read to its end without keeping it, for its size: a message sent in
      // frames (as most servers do with large ones) announces only the
      // current one.
      impl.too_large = impl.buffer.take().size();
      if (done) return refuse_too_large(impl, *impl.too_large, true);
      continue;
    }
    if (done) break;
    take_size_hint(impl);
  }
  impl.size_hinted = false;
  const bool text = impl.with_stream([](auto& ws) { return ws.got_text(); });
  WsRead result{text ? WsReadStatus::Text : WsReadStatus::Binary, impl.buffer.take()};
  if (result.data.capacity() - result.data.size() < kWsReadSpareBytes) {
    result.data.reserve(result.data.size() + kWsReadSpareBytes);  // an empty message
  }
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
