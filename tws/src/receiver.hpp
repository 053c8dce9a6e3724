// Reading the gateway's stream in few system calls. TWS writes each message
// with a send of its own, so a reader that takes whatever has arrived wakes
// once per message during a burst of thousands (a snapshot), and so does
// every subscriber it hands a batch. While data flows, a read therefore
// waits for a low-water mark of bytes or a short time-out, whichever comes
// first; once a time-out passes with nothing, reads wait for the first byte
// again, without a limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>

#include <sys/types.h>

namespace tws::net {

class Receiver {
 public:
  // What a read waits for while data flows: far fewer wake-ups than
  // messages, and a delay no one notices at the end of a burst.
  static constexpr int kBurstLowWater = 64 * 1024;
  static constexpr std::chrono::microseconds kBurstWait{1000};

  // `fd` stays owned by the caller; it must be a blocking TCP socket.
  explicit Receiver(int fd) : fd_(fd) {}

  // As recv(): the number of bytes read into `room`, 0 at the end of the
  // stream, or -1 with errno set (EINTR included). A burst's quiet end is
  // not returned: the read then waits for the next byte.
  ssize_t receive(std::span<char> room);

 private:
  // The socket's low-water mark for reads and for poll; false with errno.
  bool set_low_water(int bytes);
  // While bursting: waits for the low-water mark or the time-out, then
  // reads what is there without blocking.
  ssize_t receive_paced(std::span<char> room);

  const int fd_;
  bool bursting_ = false;
};

}  // namespace tws::net
