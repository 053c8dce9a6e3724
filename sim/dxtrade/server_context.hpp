// What the HTTP and WebSocket connections share. Internal to the two
// translation units that include Beast.
#pragma once

#include "platform.hpp"
#include "request_log.hpp"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <chrono>
#include <cstdint>
#include <memory>

namespace dxsim {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
using BeastRequest = http::request<http::string_body>;

struct ServerContext {
  net::io_context& io;
  Platform& platform;
  RequestLog& log;
  std::size_t max_body_bytes;
  int open_connections = 0;
};

// Held by whichever object owns a connection; frees its place when released.
class ConnectionSlot {
 public:
  explicit ConnectionSlot(ServerContext& context) : context_(context) { ++context_.open_connections; }
  ~ConnectionSlot() { --context_.open_connections; }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;

 private:
  ServerContext& context_;
};

inline std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Hands an upgraded connection over to the push stream.
void start_websocket(PlainStream stream, BeastRequest request, StreamOpening opening, long connection_id,
                     std::shared_ptr<ConnectionSlot> slot, ServerContext& context);
void start_websocket(TlsStream stream, BeastRequest request, StreamOpening opening, long connection_id,
                     std::shared_ptr<ConnectionSlot> slot, ServerContext& context);

}  // namespace dxsim
