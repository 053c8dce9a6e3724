// The DXtrade push stream: opening it the way the platform's web page does,
// reading its first burst into a fresh state, and the reader thread that
// turns every further message into broker events.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "net/ws_client.hpp"
#include "vexmoor/broker.hpp"
#include "vexmoor/error.hpp"
#include "vexmoor/state.hpp"

namespace vexmoor::dxtrade {

struct DxTradeMessage;

// Defaults are the platform timings; tests shorten them.
struct StreamTimings {
  // Read time-out while the handshake reads the first burst.
  std::chrono::milliseconds handshake_read_timeout{15000};
  // How long the handshake reads after the connection is open...
  std::chrono::milliseconds initial_window{12000};
  // ...or how long after the first accounts message, whichever comes first.
  std::chrono::milliseconds follow_up_window{3000};
  // Read time-out of the reader thread; each one yields a heartbeat.
  std::chrono::milliseconds reader_read_timeout{5000};
  // How long the reader waits for the server to answer its close frame.
  std::chrono::milliseconds close_timeout{2000};
};

struct HandshakeResult {
  AppState state;                                 // filled from the first burst, marked connected
  std::string tracking_id;                        // empty when none was seen
  std::unique_ptr<net::WsConnection> connection;  // read time-out set to the handshake's
  // No accounts message named a current account: the state's current
  // account is the first one an envelope named (paper or live unknown).
  bool account_from_envelope = false;
};

// The parts of the upgrade request derived from the base URL: the scheme
// rewritten to ws/wss, the Host as the base URL names it (port included) and
// the base URL itself as Origin.
struct StreamRequest {
  std::string url;
  std::string host;
  std::string origin;
};

// `base_url` has no trailing "/".
StreamRequest stream_request(const std::string& base_url);

// Connects with the session's cookies (`cookie_header`, sent even when empty)
// and reads the first messages into a fresh state. Errors are
// Error::WebSocket, among them a message over `max_message_bytes` (the
// stream's limit for every later read too); a connection that closes or
// fails while the first messages are read is not an error.
Result<HandshakeResult> handshake(const std::string& base_url, const std::string& cookie_header,
                                  const StreamTimings& timings = {},
                                  std::size_t max_message_bytes = net::kWsMaxMessageBytes);

// Opens a stream connection as handshake does (read time-out the
// handshake's, the same message limit, a bot-protection page named as
// such), without reading from it.
Result<std::unique_ptr<net::WsConnection>> open_stream(
    const std::string& base_url, const std::string& cookie_header,
    const StreamTimings& timings = {}, std::size_t max_message_bytes = net::kWsMaxMessageBytes);

// Turns one decoded message into its events and applies them in order.
void apply_message(AppState& state, DxTradeMessage message);

// Owns the open stream until start; releasing it unstarted drops the
// connection without a close frame.
class DxTradeStreamer final : public BrokerStreamer {
 public:
  explicit DxTradeStreamer(std::unique_ptr<net::WsConnection> connection,
                           StreamTimings timings = {});
  ~DxTradeStreamer() override;

  // Starts the reader thread, which owns the connection from then on. The
  // returned stop ends it promptly: the socket is shut down, the reader
  // sends nothing more and ends without a close frame. A message too large
  // to read ends the stream after a Notice that names its size and the
  // limit.
  Result<StreamStart> start() && override;

 private:
  std::unique_ptr<net::WsConnection> connection_;
  StreamTimings timings_;
};

}  // namespace vexmoor::dxtrade
