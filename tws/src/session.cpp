#include "session.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "decode.hpp"
#include "encode.hpp"
#include "field_reader.hpp"
#include "framing.hpp"
#include "receiver.hpp"

namespace tws::detail {

namespace {

// Said of every close during the handshake. The gateway closes at once when
// it refuses the client (a client id in use, an untrusted address).
constexpr std::string_view kResetDuringHandshake =
    "connection reset by TWS/Gateway during the handshake";

std::string duration_text(std::chrono::milliseconds d) {
  // Whole seconds are shown as seconds, all else in milliseconds: 5000 gives "5 s", 1500 gives
  // "1500 ms".
  if (d.count() % 1000 == 0) return fmt::format("{} s", d.count() / 1000);
  return fmt::format("{} ms", d.count());
}

struct VersionAnswer {
  int server_version = 0;
  std::string connection_time;
};

// Reads frames until the version answer (two fields); anything before it
// is skipped. Bytes after it stay in the cutter.
Result<VersionAnswer> read_version_answer(const net::Socket& socket, wire::FrameCutter& cutter,
                                          net::Deadline deadline,
                                          std::chrono::milliseconds timeout) {
  std::vector<std::string_view> fields;
  std::vector<char> buffer(4096);
  for (;;) {
    std::string_view payload;
    const auto status = cutter.next(payload);
    if (status == wire::FrameCutter::Status::TooLong)
      return Failure{"TWS/Gateway answered the handshake with something that is not the TWS API"};
    if (status == wire::FrameCutter::Status::Frame) {
      wire::split_fields(payload, fields);
      if (fields.size() != 2) continue;
      const auto version = wire::parse_integer(fields[0], false);
      if (version == -1)
        return Failure{fmt::format(
            "TWS/Gateway asked to reconnect to {}; redirects are not supported", fields[1])};
      if (!version)
        return Failure{
            fmt::format("TWS/Gateway answered the handshake with an unreadable server version "
                        "\"{}\"",
                        fields[0])};
      if (*version < kMinServerVersion || *version > kMaxServerVersion)
        return Failure{
            fmt::format("TWS/Gateway answered server version {}, outside the supported "
                        "range v{}..{}",
                        *version, kMinServerVersion, kMaxServerVersion)};
      return VersionAnswer{static_cast<int>(*version), std::string(fields[1])};
    }
    pollfd p{socket.fd(), POLLIN, 0};
    const int ready = ::poll(&p, 1, net::millis_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0)
      return Failure{fmt::format("no answer from TWS/Gateway to the handshake within {}",
                                 duration_text(timeout))};
    const ssize_t n = ready < 0 ? -1 : ::recv(socket.fd(), buffer.data(), buffer.size(), 0);
    if (n > 0) {
      cutter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    } else if (n == 0) {
      return Failure{std::string(kResetDuringHandshake)};
    } else if (errno != EINTR) {
      return Failure{fmt::format("{}: {}", kResetDuringHandshake, net::system_text(errno))};
    }
  }
}

}  // namespace

Result<std::shared_ptr<Session>> Session::open(std::string_view address, int client_id,
                                               const ClientOptions& options) {
  auto endpoint = net::parse_address(address);
  if (!endpoint) return std::move(endpoint).failure();
  const net::Deadline deadline = std::chrono::steady_clock::now() + options.handshake_timeout;
  auto socket = net::connect_tcp(*endpoint, deadline);
  if (!socket) return std::move(socket).failure();

  const std::string hello = wire::encode_handshake(kMinServerVersion, kMaxServerVersion);
  if (::send(socket->fd(), hello.data(), hello.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(hello.size()))
    return Failure{fmt::format("{}: {}", kResetDuringHandshake, net::system_text(errno))};

  wire::FrameCutter cutter;
  auto answer = read_version_answer(*socket, cutter, deadline, options.handshake_timeout);
  if (!answer) return std::move(answer).failure();

  auto session = std::make_shared<Session>(std::move(*socket), answer->server_version,
                                           std::move(answer->connection_time), client_id, options);
  if (auto started = session->start(std::string(cutter.pending()), deadline); !started) {
    session->stop();
    return std::move(started).failure();
  }
  return session;
}

// Members are initialised in the order the class declares them. socket_ has to come before
// writer_, which takes its descriptor, and writer_ and options_ before router_.
Session::Session(net::Socket socket, int server_version, std::string connection_time, int client_id,
                 const ClientOptions& options)
    : socket_(std::move(socket)),
      server_version_(server_version),
      connection_time_(std::move(connection_time)),
      client_id_(client_id),
      options_(options),
      writer_(socket_.fd(), options.write_timeout),
      router_(writer_, options_) {}

// The reader uses the members, so it must be joined before they go; destroying a joinable
// std::thread would also end the program.
Session::~Session() { stop(); }

Result<void> Session::start(std::string leftover, net::Deadline deadline) {
  reader_ = std::thread(&Session::read_loop, this, std::move(leftover));
  if (auto sent = writer_.send(wire::encode_start_api(client_id_)); !sent)
    return Failure{fmt::format("{} ({})", kResetDuringHandshake, sent.failure().text)};
  switch (router_.wait_ready(deadline)) {
    case Router::Readiness::Ready:
      return {};
    case Router::Readiness::Closed: {
      const std::string errors = router_.handshake_errors();
      if (errors.empty()) return Failure{std::string(kResetDuringHandshake)};
      return Failure{fmt::format("{} ({})", kResetDuringHandshake, errors),
                     router_.handshake_error_code()};
    }
    case Router::Readiness::TimedOut:
      break;
  }
  return Failure{
      fmt::format("TWS/Gateway did not send nextValidId and managedAccounts within {} of "
                  "connecting",
                  duration_text(options_.handshake_timeout))};
}

void Session::stop() {
  stopping_ = true;
  // Before the shutdown, so that a send racing it says the client was
  // closed rather than failing on the dead socket.
  writer_.refuse("not connected: the client was closed");
  ::shutdown(socket_.fd(), SHUT_RDWR);
  if (reader_.joinable()) reader_.join();
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the thread owns it
void Session::read_loop(std::string leftover) {
  // A burst (a snapshot of thousands of orders) comes in large reads; each
  // read is one batch for the subscribers.
  constexpr std::size_t kReadSize = 256 * 1024;
  net::Receiver receiver(socket_.fd());
  wire::FrameCutter cutter;
  cutter.feed(leftover);
  std::vector<std::string_view> fields;
  std::string reason;
  for (;;) {
    std::string_view payload;
    auto status = wire::FrameCutter::Status::NeedMore;
    router_.expect(cutter.whole_frames());
    while ((status = cutter.next(payload)) == wire::FrameCutter::Status::Frame) {
      wire::split_fields(payload, fields);
      router_.route(wire::decode(fields, server_version_));
    }
    // What one read brought goes to each subscriber at once: one wake-up
    // per batch, not per message.
    router_.flush();
    if (status == wire::FrameCutter::Status::TooLong) {
      reason = "TWS/Gateway sent a frame longer than the protocol allows";
      break;
    }
    const std::span<char> room = cutter.space(kReadSize);
    const ssize_t n = receiver.receive(room);
    if (n > 0) {
      cutter.commit(static_cast<std::size_t>(n));
    } else if (n == 0) {
      reason = stopping_ ? "the client was closed" : "TWS/Gateway closed the connection";
      break;
    } else if (errno != EINTR) {
      reason = stopping_ ? "the client was closed"
                         : fmt::format("the connection to TWS/Gateway failed: {}",
                                       net::system_text(errno));
      break;
    }
  }
  // A failed write shuts the socket down: the reader then sees its end,
  // but the write's failure is the reason.
  if (const std::string write_failure = writer_.failure(); !write_failure.empty() && !stopping_)
    reason = write_failure;
  // Refused before the shutdown: a send from now on (or one under way) is
  // told why the connection ended, as the subscriptions and later requests
  // are, instead of failing on the dead socket ("Broken pipe").
  writer_.refuse("not connected: " + reason);
  ::shutdown(socket_.fd(), SHUT_RDWR);
  reader_done_ = true;
  router_.close_all(reason);
}

// The session is held weakly: if it is already gone there is no router to remove the stream from.
// The null stream_ makes a second release do nothing.
void Ticket::release() noexcept {
  if (stream_ == nullptr) return;
  if (const auto session = session_.lock()) session->router().remove(kind_, key_, stream_);
  session_.reset();
  stream_ = nullptr;
}

}  // namespace tws::detail
