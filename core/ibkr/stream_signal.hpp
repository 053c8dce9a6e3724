// The stop request of one IBKR stream, shared by its threads and by
// StreamStart::stop. A thread that waits does so on this signal, so that a
// stop wakes it at once instead of after its sleep.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vexmoor::ibkr {

class StreamSignal {
 public:
  // Asks every thread of the stream to end; any thread, any number of times.
  void stop();
  bool stopped() const;
  // Sleeps up to `timeout`; true when the stream is stopped (already, or
  // during the wait).
  bool wait_for(std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopped_ = false;
};

}  // namespace vexmoor::ibkr
