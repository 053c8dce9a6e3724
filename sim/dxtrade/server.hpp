// The network side: one port serving HTTP and the WebSocket push stream,
// plain or over TLS, on one I/O thread (the caller's, inside run()).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace dxsim {

class Platform;
class RequestLog;

struct ServerOptions {
  std::string bind_address = "127.0.0.1";
  unsigned short port = 0;                     // 0: the system picks a free one
  std::optional<std::string> tls_certificate;  // PEM chain; TLS when set
  std::optional<std::string> tls_private_key;  // PEM key
  std::size_t max_body_bytes = 1 << 20;
};

class Server {
 public:
  // Binds and listens; nothing is served before run(). On failure returns
  // nullptr with `error` set.
  static std::unique_ptr<Server> create(const ServerOptions& options, Platform& platform,
                                        RequestLog& log, std::string& error);
  ~Server();

  unsigned short port() const;
  // Serves until stop() or SIGTERM/SIGINT.
  void run();
  // May be called from any thread.
  void stop();

 private:
  struct Impl;
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace dxsim
