/*
 * Turns an address text into a connected TCP socket within a deadline. parse_address checks the
 * text and splits it into host and port; connect_tcp resolves that endpoint and tries the
 * addresses found, one after another, until one connects. All attempts share one absolute
 * deadline, which millis_until converts into a fresh poll timeout for each wait. Failures come
 * back as text in a Result, and a Socket closes its descriptor when it goes out of scope.
 */
#include "socket.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include <fmt/format.h>

namespace tws::net {

Result<Endpoint> parse_address(std::string_view address) {
  const auto invalid = [&](std::string_view why) {
    return Failure{fmt::format("invalid gateway address \"{}\": {}", address, why)};
  };
  std::string_view host;
  std::string_view port;
  if (!address.empty() && address.front() == '[') {
    const auto close = address.find(']');
    if (close == std::string_view::npos) return invalid("missing ']'");
    host = address.substr(1, close - 1);
    // For "[::1]:4002" the host is "::1", the rest is ":4002" and the port is "4002".
    const std::string_view rest = address.substr(close + 1);
    if (rest.empty() || rest.front() != ':') return invalid("expected [address]:port");
    port = rest.substr(1);
  } else {
    // Splits at the last colon, so an unbracketed "::1:4002" leaves "::1" as the host, which the
    // check below rejects as ambiguous.
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos) return invalid("expected host:port");
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    if (host.find(':') != std::string_view::npos)
      return invalid("an IPv6 address must be written in brackets, as [::1]:4002");
  }
  if (host.empty()) return invalid("the host is empty");
  if (port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string_view::npos)
    return invalid("the port is not a number");
  // Cannot throw: the check above lets through one to five digits, at most 99999, which fits an
  // int.
  const int number = std::stoi(std::string(port));
  if (number < 1 || number > 65535) return invalid("the port is out of range");
  // Written back from the number, so leading zeros go: "04002" becomes "4002".
  return Endpoint{std::string(host), std::to_string(number)};
}

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this test, self-assignment would close the descriptor that the socket is about to
  // keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
}

std::string system_text(int error) { return std::system_category().message(error); }

// Never returns a negative number, which poll would take as "wait for ever". Fractions are cut
// off, so 0.4 ms left gives 0. The upper bound, about eleven days, keeps the value within int.
int millis_until(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  return left.count() > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left.count());
}

namespace {

// One address: a non-blocking connect, waited for with poll. Returns the
// socket or sets `error` (0 with an invalid socket means the deadline passed).
Socket connect_one(const addrinfo& ai, Deadline deadline, int& error) {
  Socket s(::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol));
  if (s.fd() < 0) {
    error = errno;
    return {};
  }
  if (::connect(s.fd(), ai.ai_addr, ai.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      error = errno;
      return {};
    }
    pollfd p{s.fd(), POLLOUT, 0};
    int ready = 0;
    do {
      // The timeout is worked out anew on each round, so interrupting signals cannot stretch the
      // wait past the deadline.
      ready = ::poll(&p, 1, millis_until(deadline));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
      error = 0;
      return {};
    }
    if (ready < 0) {
      error = errno;
      return {};
    }
    // Writable only means that the attempt is over. Whether it succeeded is read from SO_ERROR,
    // where 0 stands for connected.
    int so_error = 0;
    socklen_t length = sizeof so_error;
    if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &so_error, &length) != 0) so_error = errno;
    if (so_error != 0) {
      error = so_error;
      return {};
    }
  }
  // Non-blocking mode served only to bound the connect; the caller gets a blocking socket.
  const int flags = ::fcntl(s.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(s.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = errno;
    return {};
  }
  // Requests are small and latency matters more than packet count.
  const int one = 1;
  ::setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // The gateway sends nothing while nothing changes, so a peer that vanished
  // without closing (a machine that went down, a dropped link) would leave
  // the reader waiting for ever. Probes after 15 s of silence, every 5 s,
  // end the connection about half a minute after the peer went.
  const int idle_seconds = 15;
  const int interval_seconds = 5;
  // 15 s of silence plus 3 unanswered probes 5 s apart makes 30 s.
  const int probes = 3;
  ::setsockopt(s.fd(), SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  ::setsockopt(s.fd(), IPPROTO_TCP, TCP_KEEPIDLE, &idle_seconds, sizeof idle_seconds);
  ::setsockopt(s.fd(), IPPROTO_TCP, TCP_KEEPINTVL, &interval_seconds, sizeof interval_seconds);
  ::setsockopt(s.fd(), IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  return s;
}

}  // namespace

Result<Socket> connect_tcp(const Endpoint& endpoint, Deadline deadline) {
  const std::string where = endpoint.host.find(':') != std::string::npos
                                ? fmt::format("[{}]:{}", endpoint.host, endpoint.port)
                                : fmt::format("{}:{}", endpoint.host, endpoint.port);
  addrinfo hints{};  // ai_family 0: IPv4 and IPv6 alike
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(endpoint.host.c_str(), endpoint.port.c_str(), &hints, &found);
  if (rc != 0) {
    const std::string why = rc == EAI_SYSTEM ? system_text(errno) : ::gai_strerror(rc);
    return Failure{fmt::format("cannot resolve \"{}\": {}", endpoint.host, why)};
  }
  // Frees the address list on every way out, including the return from inside the loop.
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
  int error = 0;
  for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    Socket s = connect_one(*ai, deadline, error);
    if (s.fd() >= 0) return s;
    // The remaining addresses share the same deadline, so trying them would be pointless.
    if (error == 0) break;  // the deadline passed
  }
  if (error == 0) return Failure{fmt::format("connect to {} timed out", where)};
  // Names the error of the last address tried; those of earlier addresses are overwritten.
  return Failure{fmt::format("connect to {} failed: {}", where, system_text(error))};
}

}  // namespace tws::net
