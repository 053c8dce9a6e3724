#include "writer.hpp"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

#include <fmt/format.h>

#include "socket.hpp"

namespace tws::detail {

Writer::Writer(int fd, std::chrono::milliseconds timeout) : fd_(fd) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(micros / 1'000'000);
  tv.tv_usec = static_cast<suseconds_t>(micros % 1'000'000);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

Result<void> Writer::send(std::string_view frame) {
  std::lock_guard lock(mutex_);
  if (!refused_.empty()) return Failure{refused_};
  while (!frame.empty()) {
    const ssize_t sent = ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      frame.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    const int error = errno;
    refused_ = (error == EAGAIN || error == EWOULDBLOCK)
                   ? std::string("not connected: a write to TWS/Gateway timed out")
                   : fmt::format("not connected: a write to TWS/Gateway failed: {}",
                                 net::system_text(error));
    // The stream may hold part of a frame now; only closing is safe. The
    // reader then ends and ends every subscription.
    ::shutdown(fd_, SHUT_RDWR);
    return Failure{refused_};
  }
  return {};
}

void Writer::refuse(std::string reason) {
  std::lock_guard lock(mutex_);
  if (refused_.empty()) refused_ = std::move(reason);
}

}  // namespace tws::detail
