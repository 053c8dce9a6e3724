// A scriptable WebSocket server on loopback for the client and stream tests:
// raw sockets (and OpenSSL for TLS) so that a test controls every byte,
// including half-sent frames, bad upgrade answers and silence.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

using SslCtx = struct ssl_ctx_st;
using Ssl = struct ssl_st;

namespace vexmoor::testing {

struct TlsFiles {
  std::string certificate;  // PEM paths
  std::string private_key;
};

// The directory of the test TLS material (core/tests/data/ws_tls).
std::string tls_data_dir();
TlsFiles test_server_tls();

struct WsFrame {
  std::uint8_t opcode = 0;
  bool fin = true;
  bool masked = false;
  std::string payload;
};

// One accepted connection, seen from the server.
class WsPeer {
 public:
  WsPeer(int fd, Ssl* ssl) : fd_(fd), ssl_(ssl) {}

  // The raw request head up to and including the blank line; empty on EOF.
  std::string read_request(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // A header's value from a raw request head (first match, case-insensitive name).
  static std::string header(const std::string& request, std::string_view name);
  // Answers 101 with the accept value for the request's key.
  void accept(const std::string& request);
  static std::string accept_value(std::string_view key);

  void write_raw(std::string_view bytes);
  // Bytes of one unmasked server frame.
  static std::string frame(std::uint8_t opcode, std::string_view payload, bool fin = true);
  void send_text(std::string_view text) { write_raw(frame(0x1, text)); }
  void send_binary(std::string_view data) { write_raw(frame(0x2, data)); }
  void send_ping(std::string_view payload) { write_raw(frame(0x9, payload)); }
  // Close frame; without a code the payload is empty.
  void send_close(std::optional<std::uint16_t> code = std::nullopt);

  // Next frame from the client, or nothing on time-out or EOF.
  std::optional<WsFrame> read_frame(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Waits for the client to drop TCP; true when it did in time.
  bool wait_eof(std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  // Appends what arrives within `timeout` to in_; false on time-out or EOF.
  bool fill(std::chrono::milliseconds timeout);
  bool need(std::size_t bytes, std::chrono::steady_clock::time_point deadline);

  int fd_;
  Ssl* ssl_;
  std::string in_;
  bool eof_ = false;
};

// Accepts connections one after another on 127.0.0.1 (or `address`) and runs
// `handler` for each on the server thread.
class WsTestServer {
 public:
  using Handler = std::function<void(WsPeer&)>;

  explicit WsTestServer(Handler handler, std::optional<TlsFiles> tls = std::nullopt,
                        const std::string& address = "127.0.0.1");
  ~WsTestServer();
  WsTestServer(const WsTestServer&) = delete;
  WsTestServer& operator=(const WsTestServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view target = "/") const;
  int connections() const { return connections_.load(); }

 private:
  void serve();

  Handler handler_;
  SslCtx* tls_ = nullptr;
  std::string address_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace vexmoor::testing
