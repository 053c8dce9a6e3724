#include "receiver.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <ctime>

namespace tws::net {

bool Receiver::set_low_water(int bytes) {
  return ::setsockopt(fd_, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes) == 0;
}

ssize_t Receiver::receive_paced(std::span<char> room) {
  // ppoll, not a receive time-out: the socket's time-out counts in clock
  // ticks of the kernel, which can be ten times the wait wanted here.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kBurstWait);
  const timespec wait{static_cast<time_t>(seconds.count()),
                      static_cast<long>(std::chrono::nanoseconds(kBurstWait - seconds).count())};
  pollfd p{fd_, POLLIN, 0};
  if (::ppoll(&p, 1, &wait, nullptr) < 0) return -1;
  // Ready or not: what has arrived is read either way (the end of the
  // stream and errors included).
  return ::recv(fd_, room.data(), room.size(), MSG_DONTWAIT);
}

ssize_t Receiver::receive(std::span<char> room) {
  for (;;) {
    if (!bursting_) {
      const ssize_t n = ::recv(fd_, room.data(), room.size(), 0);
      // Data flows: pace the next reads. Should the socket refuse, reads
      // simply stay unpaced.
      if (n > 0) bursting_ = set_low_water(kBurstLowWater);
      return n;
    }
    const ssize_t n = receive_paced(room);
    if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return n;
    // Nothing came within the time-out: the burst is over. A mark left
    // in place would keep a lone small message waiting for ever.
    bursting_ = false;
    if (!set_low_water(1)) return -1;
  }
}

}  // namespace tws::net
