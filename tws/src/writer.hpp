// The write path: whole frames, one at a time, from any thread.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

#include "tws/result.hpp"

namespace tws::detail {

class Writer {
 public:
  // `fd` stays owned by the caller. A send that cannot finish within
  // `timeout` breaks the connection: part of a frame may be out.
  Writer(int fd, std::chrono::milliseconds timeout);

  Result<void> send(std::string_view frame);
  // Refuses every later send with this reason.
  void refuse(std::string reason);

 private:
  std::mutex mutex_;
  const int fd_;
  std::string refused_;  // empty while sends are allowed
};

}  // namespace tws::detail
