// The TCP side: the gateway address, connecting under a time limit, and an
// owned socket descriptor.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "tws/result.hpp"

namespace tws::net {

struct Endpoint {
  std::string host;  // name or address, without brackets
  std::string port;
};

// "host:port", "[v6-address]:port". A bare IPv6 address needs brackets.
Result<Endpoint> parse_address(std::string_view address);

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  int fd() const { return fd_; }
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

using Deadline = std::chrono::steady_clock::time_point;

// Resolves and connects (every address the name has, in order) before the
// deadline. The failure text carries the system's own description, such
// as "Connection refused".
Result<Socket> connect_tcp(const Endpoint& endpoint, Deadline deadline);

// The system's description of an errno value.
std::string system_text(int error);

// Milliseconds left until the deadline, for poll(); 0 when passed.
int millis_until(Deadline deadline);

}  // namespace tws::net
