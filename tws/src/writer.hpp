// The write path: whole frames, one at a time, from any thread. Each send,
// the wait for another writer included, is bounded by one deadline, so the
// lock is never held across I/O without a limit.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tws/result.hpp"

namespace tws::detail {

// A text set at most once, by any thread, and read without a lock: empty
// until it is set (also while another thread is setting it).
class OnceText {
 public:
  // False when a text was set (or is being set) already.
  bool set(std::string text);
  std::optional<std::string> get() const;

 private:
  enum State : int { kEmpty, kWriting, kSet };
  std::atomic<int> state_{kEmpty};
  std::string text_;  // written once, before state_ becomes kSet
};

class Writer {
 public:
  // `fd` stays owned by the caller. A frame that cannot be handed to the
  // socket within `timeout` breaks the connection: part of it may be out.
  Writer(int fd, std::chrono::milliseconds timeout);

  Result<void> send(std::string_view frame);
  // Refuses every later send with this reason (the first reason given
  // stands). Takes no lock: a send in progress may hold the write lock until
  // its time limit, and the end of the connection must be known at once.
  void refuse(std::string reason);
  // Why a send failed and broke the connection ("a write to TWS/Gateway
  // timed out"); empty while none has. A send that finds the connection
  // closed by the gateway is not such a failure: the reader tells that end.
  // Takes no lock, so the reader can ask while a send is under way.
  std::string failure() const;

 private:
  std::timed_mutex mutex_;
  const int fd_;
  const std::chrono::milliseconds timeout_;
  OnceText refused_;
  OnceText failure_;
};

}  // namespace tws::detail
