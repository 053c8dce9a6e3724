#include "writer.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include <fmt/format.h>

#include "socket.hpp"

namespace tws::detail {

Writer::Writer(int fd, std::chrono::milliseconds timeout) : fd_(fd), timeout_(timeout) {}

Result<void> Writer::send(std::string_view frame) {
  const net::Deadline deadline = std::chrono::steady_clock::now() + timeout_;
  std::unique_lock lock(mutex_, deadline);
  // The writer ahead of us is stuck; it closes the connection when its own
  // (earlier) deadline passes.
  if (!lock.owns_lock()) return Failure{"a write to TWS/Gateway timed out behind another write"};
  if (!refused_.empty()) return Failure{refused_};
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
  failure_ = error == ETIMEDOUT
                 ? std::string("a write to TWS/Gateway timed out")
                 : fmt::format("a write to TWS/Gateway failed: {}", net::system_text(error));
  failed_.store(true, std::memory_order_release);
  refused_ = "not connected: " + failure_;
  // The stream may hold part of a frame now; only closing is safe. The
  // reader then ends and ends every subscription.
  ::shutdown(fd_, SHUT_RDWR);
  return Failure{refused_};
}

void Writer::refuse(std::string reason) {
  std::lock_guard lock(mutex_);
  if (refused_.empty()) refused_ = std::move(reason);
}

std::string Writer::failure() const {
  return failed_.load(std::memory_order_acquire) ? failure_ : std::string();
}

}  // namespace tws::detail
