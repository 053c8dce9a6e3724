// WebSocket client (RFC 6455) over plain TCP or TLS, for the DXtrade push
// stream. Beast stays inside ws_client.cpp; this header is cheap to include.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vexmoor/error.hpp"

namespace vexmoor::net {

struct WsHeader {
  std::string name;
  std::string value;
};

// One upgrade request. On the wire the request line is followed by Host,
// Connection, Upgrade, Sec-WebSocket-Version and Sec-WebSocket-Key, then
// `extra_headers` in their order; nothing else (no User-Agent, no
// sub-protocol, no extension).
struct WsUpgradeRequest {
  std::string url;   // "ws://..." (port 80 by default) or "wss://..." (443)
  std::string host;  // the Host value, kept unchanged across redirects
  std::vector<WsHeader> extra_headers;
};

// The answer to an upgrade the server declined (no redirect): what a caller
// needs to tell a bot-protection challenge from any other refusal.
struct WsDeclined {
  int status = 0;
  std::vector<WsHeader> headers;  // as received
  std::string body;
};

// The largest message a connection reads by default. The largest message a
// platform sends is its instrument list: about 250 bytes per instrument, 5 MB
// for 20,000, so even a list ten times that size fits.
inline constexpr std::size_t kWsMaxMessageBytes = std::size_t{64} << 20;

struct WsConnectOptions {
  // Redirects followed, each over a new connection with the same headers,
  // except that Cookie and Authorization go only to the first URL's origin
  // (scheme, host and port); a redirect from wss to ws is refused.
  int max_redirects = 3;
  // Bounds each hop as a whole: name resolution, TCP connect, TLS handshake
  // and the upgrade exchange, so that neither a slow name server, a port
  // that drops SYNs nor a silent peer can block the caller.
  std::chrono::milliseconds handshake_timeout{15000};
  // When set, a declined upgrade's status, headers and body are put here
  // (the error's text stays the same).
  WsDeclined* declined = nullptr;
  // A larger message is refused (WsReadStatus::TooLarge): once its frames
  // announce more, it is read to its end without being kept, for its size.
  std::size_t max_message_bytes = kWsMaxMessageBytes;
  // When set: the size a message will have at least, told by its first bytes
  // (what has come of it so far; asked again as more comes until it answers
  // or kMessageHeadBytes have come), or 0 when they do not tell. The
  // message's buffer is then made that large at once (up to the limit)
  // instead of growing as its frames come, which would copy it and leave the
  // outgrown buffers to the allocator.
  std::function<std::size_t(std::string_view head)> message_size_hint{};
  static constexpr std::size_t kMessageHeadBytes = 64;
};

enum class WsReadStatus {
  Text,      // `data` holds the message
  Binary,    // `data` holds the message
  Ping,      // a ping came (answered by the client); the next read continues the stream
  Pong,      // a pong came; the next read continues the stream
  TimedOut,  // nothing complete arrived in time; the next read continues the stream
  Closed,    // the peer sent a close frame
  Failed,    // `data` holds the library's description; the connection is unusable
  // A message over max_message_bytes: `data` names its size ("at least" when
  // the stream failed before its end) and the limit. The client has sent a
  // close frame with status 1009 (message too big); the connection is
  // unusable.
  TooLarge,
};

// Spare capacity kept after the data of every message read, so that a parser
// that reads a little past the end of its input (simdjson) can work in place.
inline constexpr std::size_t kWsReadSpareBytes = 64;

struct WsRead {
  WsReadStatus status;
  std::string data;
};

// Ends a connection's I/O from another thread: its socket is shut down, so a
// read waiting on it fails at once and so does every later one. Callable
// from any thread, any number of times, also after the connection is gone
// (it then does nothing). An empty one does nothing.
class WsInterrupter {
 public:
  void interrupt() const;

  struct Socket;  // the connection's descriptor while it is open

 private:
  friend class WsConnection;
  std::shared_ptr<Socket> socket_;
};

// One open WebSocket connection. Owned by one holder at a time; it may move
// between threads but is used by one thread at a time. Releasing it drops
// the connection without a close frame.
class WsConnection {
 public:
  // Connects and upgrades. Errors are Error::WebSocket: "Failed to build WS
  // request: {}" for a URL that is not a valid URI or a header value holding
  // CR, LF or NUL; otherwise the library's description of the failure (a
  // refused upgrade names the HTTP status).
  static Result<std::unique_ptr<WsConnection>> connect(const WsUpgradeRequest& request,
                                                       const WsConnectOptions& options = {});

  ~WsConnection();
  WsConnection(const WsConnection&) = delete;
  WsConnection& operator=(const WsConnection&) = delete;

  // The time-out of each following read (default 15 s).
  void set_read_timeout(std::chrono::milliseconds timeout);
  std::chrono::milliseconds read_timeout() const;

  WsInterrupter interrupter() const;

  // Whether bytes have arrived that no read has taken yet (counted by the
  // socket, not by the library's own buffer): the peer is ahead of us.
  bool more_arrived() const;

  // Reads the next text or binary message; pings are answered meanwhile.
  // After TimedOut the next read continues where this one stopped, also in
  // the middle of a message.
  WsRead read();

  // Sends a close frame without status code and waits at most `bound` for
  // the close handshake. The failure may be ignored; the connection is
  // unusable afterwards either way.
  Result<void> close(std::chrono::milliseconds bound = std::chrono::milliseconds{3000});

  struct Impl;

 private:
  explicit WsConnection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vexmoor::net
