// HTTP/1.1 client on libcurl that sends requests byte for byte as a browser
// page would: Host, User-Agent, the caller's headers in the given order, then
// Content-Length when there is a body, then the client's own Cookie line.
// It keeps its own cookie store, follows redirects itself, decodes gzip
// bodies only, ignores proxy settings of the environment, and verifies TLS
// servers against the system's root certificates (or SSL_CERT_FILE when set).
// One client may be used from several threads at once.
//
// Redirects never lead from https to http. One to another origin (scheme,
// host or port) goes on without the credential headers (Cookie,
// X-CSRF-Token, Authorization) and is refused when it would re-send a body,
// which may hold the login's password.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vexmoor/error.hpp"

namespace vexmoor::net {

// Ordered (name, value) pairs.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

enum class HttpMethod { Get, Post, Put, Delete };

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  HeaderList headers;               // sent in this order
  std::optional<std::string> body;  // absent: no body and no Content-Length
  // A request that must reach the server at most once (an order, a cancel,
  // a close): it goes out on a connection of its own, closed after it.
  // libcurl sends a request again by itself when a re-used connection turns
  // out to be dead before any answer, which the server may already have
  // acted on; it never does so on a fresh connection.
  bool at_most_once = false;
};

struct HttpResponse {
  long status = 0;
  std::string url;     // the final URL, after redirects
  HeaderList headers;  // as received, in order (repeated names kept)
  std::string body;    // gzip already decoded; other encodings as received
  // Set when the status and headers arrived but the body could not be read
  // whole (time-out, dropped connection, bad gzip data); `body` is then
  // whatever arrived.
  std::optional<std::string> body_error;

  // The body as text: Error::Io when it could not be read whole or is not
  // valid UTF-8.
  Result<std::string> text() const;
};

// Largest response body accepted, as received and again after gzip decoding:
// far above any platform answer, low enough that a hostile or broken server
// cannot exhaust memory.
inline constexpr std::size_t kMaxResponseBodyBytes = std::size_t{64} << 20;

struct HttpClientOptions {
  std::string user_agent;
  // Whole request, redirects included: connect, TLS, send, and the body.
  std::chrono::milliseconds request_timeout{30'000};
  std::chrono::milliseconds connect_timeout{30'000};
  int max_redirects = 5;
  std::size_t max_body_bytes = kMaxResponseBodyBytes;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The response whatever its status. Error::Http (the transport's own
  // description) when no response arrived, when a header is unfit to send,
  // when the redirect limit is passed or a redirect is refused, or when the
  // body (raw or decoded) is larger than max_body_bytes. A failure after the
  // request may have been written (time-out, connection lost) has
  // outcome_unknown() set; one before it (no connection) has not.
  Result<HttpResponse> perform(const HttpRequest& request) const;

  // As perform, but a status of 400 or more becomes
  // Error::http_status(status, final URL, body).
  Result<HttpResponse> send(const HttpRequest& request) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A response with status >= 400 as Error::http_status; success otherwise.
Result<void> error_for_status(const HttpResponse& response);

}  // namespace vexmoor::net
