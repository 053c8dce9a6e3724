// A tiny HTTP/1.1 server on 127.0.0.1 for tests: it records every request's
// exact bytes and answers with the raw bytes its handler returns. Plain TCP,
// or TLS when given an SSL_CTX.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

namespace vexmoor::testing {

struct CapturedRequest {
  std::string head;  // request line and header lines, up to and including the blank line
  std::string body;
  std::string method;
  std::string target;  // path and query as sent
  int connection = 0;  // which accepted connection carried it (1, 2, ...)

  // The header lines between the request line and the blank line.
  std::vector<std::string> header_lines() const;
};

class TestHttpServer {
 public:
  // Returns the raw response bytes for one request; an empty text hangs up
  // without answering.
  using Handler = std::function<std::string(const CapturedRequest&)>;

  explicit TestHttpServer(Handler handler, SSL_CTX* tls = nullptr);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" + path ("https://" with TLS).
  std::string url(std::string_view path = "/") const;
  std::vector<CapturedRequest> requests() const;
  int connections() const { return connections_.load(); }

 private:
  void accept_loop();
  void serve(int fd, int connection);

  Handler handler_;
  SSL_CTX* tls_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;  // guards the three members below
  std::vector<CapturedRequest> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// "HTTP/1.1 <status>\r\n" + extra header lines + Content-Length + body.
std::string http_response(int status, std::string_view body = "",
                          std::vector<std::string> extra_headers = {});

}  // namespace vexmoor::testing
