/*
 * Holds one flag under a mutex and pairs it with a condition variable, so a waiter also sees a
 * stop made before its wait began.
 */
#include "ibkr/stream_signal.hpp"

namespace vexmoor::ibkr {

void StreamSignal::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

bool StreamSignal::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

bool StreamSignal::wait_for(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return stopped_; });
}

}  // namespace vexmoor::ibkr
