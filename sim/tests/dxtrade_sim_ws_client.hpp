// A small WebSocket client for the simulator tests (Beast, plain or TLS),
// with every read bounded in time.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dxsim_test {

struct WsEvent {
  enum class Kind { Text, Binary, Ping, Close, Error, Timeout };
  Kind kind = Kind::Timeout;
  std::string data;     // message, ping payload, close reason or error text
  int close_code = -1;  // Close: the server's code, 0 when it sent none
};

class WsClient {
 public:
  WsClient();
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  // Opens ws(s)://127.0.0.1:port`target` with the given extra headers.
  // Returns "" on success, else the failure text; a refused upgrade also
  // sets `refused_status` to the HTTP status of the answer.
  std::string connect(unsigned short port, const std::string& target,
                      const std::vector<std::pair<std::string, std::string>>& headers,
                      bool tls = false, int* refused_status = nullptr);

  // The next message, ping, close or failure, waiting at most `timeout`.
  WsEvent next(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The next text message, skipping nothing: anything else fails the test.
  std::string next_text(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  void send_text(const std::string& text);

  struct Connection;

 private:
  std::unique_ptr<Connection> connection_;
};

// The stream target of the platform's web page under `base_path`.
std::string stream_target(const std::string& base_path = "");

}  // namespace dxsim_test
