// The write path: whole frames, one at a time, from any thread. Each send,
// the wait for another writer included, is bounded by one deadline, so the
// lock is never held across I/O without a limit.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

#include "tws/result.hpp"

namespace tws::detail {

class Writer {
 public:
  // `fd` stays owned by the caller. A frame that cannot be handed to the
  // socket within `timeout` breaks the connection: part of it may be out.
  Writer(int fd, std::chrono::milliseconds timeout);

  Result<void> send(std::string_view frame);
  // Refuses every later send with this reason.
  void refuse(std::string reason);
  // Why a send failed and broke the connection ("a write to TWS/Gateway
  // timed out"); empty while none has.
  // Takes no lock, so the reader can ask while a send is under way.
  std::string failure() const;

 private:
  std::timed_mutex mutex_;
  const int fd_;
  const std::chrono::milliseconds timeout_;
  std::string refused_;  // empty while sends are allowed
  // Written once, before failed_ is set, and never again.
  std::string failure_;
  std::atomic<bool> failed_{false};
};

}  // namespace tws::detail
