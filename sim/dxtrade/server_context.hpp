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

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace dxsim {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
using BeastRequest = http::request<http::string_body>;

// A connection that a drop can end at once.
class Abortable {
 public:
  virtual ~Abortable() = default;
  // Closes the socket without a goodbye; pending operations end with errors.
  virtual void abort() = 0;
};

struct ServerContext {
  net::io_context& io;
  Platform& platform;
  RequestLog& log;
  std::size_t max_body_bytes;
  int open_connections = 0;
  std::vector<std::weak_ptr<Abortable>> live;  // every connection, for a drop
  std::function<void(int)> drop;               // drops every connection for that many ms

  void track(std::weak_ptr<Abortable> connection) {
    // Forget connections that have gone, now and then, so the list stays small.
    if (live.size() > 2 * static_cast<std::size_t>(open_connections) + 64) {
      live.erase(
          std::remove_if(live.begin(), live.end(), [](const auto& w) { return w.expired(); }),
          live.end());
    }
    live.push_back(std::move(connection));
  }
};

// Held by whichever object owns a connection; frees its place when released.
class ConnectionSlot {
 public:
  explicit ConnectionSlot(ServerContext& context) : context_(context) {
    ++context_.open_connections;
  }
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
void start_websocket(PlainStream stream, BeastRequest request, StreamOpening opening,
                     long connection_id, std::shared_ptr<ConnectionSlot> slot,
                     ServerContext& context);
void start_websocket(TlsStream stream, BeastRequest request, StreamOpening opening,
                     long connection_id, std::shared_ptr<ConnectionSlot> slot,
                     ServerContext& context);

}  // namespace dxsim
