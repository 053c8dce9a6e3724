#include "writer.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include <fmt/format.h>

#include "socket.hpp"

namespace tws::detail {

namespace {

// Said of a send that found the connection closed by the gateway before the
// reader had said why; the reader sees the same end.
constexpr std::string_view kClosedUnderTheWrite =
    "not connected: TWS/Gateway closed the connection";

}  // namespace

bool OnceText::set(std::string text) {
  int expected = kEmpty;
  if (!state_.compare_exchange_strong(expected, kWriting, std::memory_order_acq_rel)) return false;
  text_ = std::move(text);
  state_.store(kSet, std::memory_order_release);
  return true;
}

std::optional<std::string> OnceText::get() const {
  if (state_.load(std::memory_order_acquire) != kSet) return std::nullopt;
  return text_;
}

Writer::Writer(int fd, std::chrono::milliseconds timeout) : fd_(fd), timeout_(timeout) {}

Result<void> Writer::send(std::string_view frame) {
  const net::Deadline deadline = std::chrono::steady_clock::now() + timeout_;
  std::unique_lock lock(mutex_, deadline);
  // The writer ahead of us is stuck; it closes the connection when its own
  // (earlier) deadline passes.
  if (!lock.owns_lock()) return Failure{"a write to TWS/Gateway timed out behind another write"};
  if (auto refused = refused_.get()) return Failure{std::move(*refused)};
  int error = 0;
  while (!frame.empty()) {
    // Never blocks: the wait is poll's, with what is left of the deadline.
    const ssize_t sent = ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      frame.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLOUT, 0};
      const int ready = ::poll(&p, 1, net::millis_until(deadline));
      if (ready > 0 || (ready < 0 && errno == EINTR)) continue;
      error = ready == 0 ? ETIMEDOUT : errno;
      break;
    }
    error = sent < 0 ? errno : EPIPE;
    break;
  }
  if (error == 0) return {};
  // The connection had ended under the write (the reader shut the socket
  // down after it said why): the same reason as every later send.
  if (auto refused = refused_.get()) return Failure{std::move(*refused)};
  // The gateway closed or reset the connection, and the reader has not told
  // yet: its end is the reason, not this write.
  const bool closed_by_gateway = error == EPIPE || error == ECONNRESET;
  std::string failure;
  if (!closed_by_gateway) {
    failure = error == ETIMEDOUT
                  ? std::string("a write to TWS/Gateway timed out")
                  : fmt::format("a write to TWS/Gateway failed: {}", net::system_text(error));
    // Before the shutdown wakes the reader, which takes this as the reason.
    failure_.set(failure);
    refused_.set("not connected: " + failure);
  }
  // The stream may hold part of a frame now; only closing is safe. The
  // reader then ends and ends every subscription.
  ::shutdown(fd_, SHUT_RDWR);
  if (closed_by_gateway) return Failure{std::string(kClosedUnderTheWrite)};
  return Failure{refused_.get().value_or("not connected: " + failure)};
}

void Writer::refuse(std::string reason) { refused_.set(std::move(reason)); }

std::string Writer::failure() const { return failure_.get().value_or(std::string()); }

}  // namespace tws::detail
