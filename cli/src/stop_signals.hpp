// Ctrl-C, SIGTERM and a closed terminal as a request to stop that a loop can
// look at between its steps, instead of a handler that runs anywhere.
#pragma once

#include <optional>

namespace vexmoor::cli {

class StopSignals {
 public:
  // Blocks SIGINT, SIGTERM and SIGHUP in the calling thread, and so in every
  // thread it starts afterwards, and opens a descriptor that receives them.
  // Call before any thread is started.
  StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals();  // release()

  // The signal that arrived, if any; does not wait.
  std::optional<int> poll();

  // Lets the signals act as usual again in the calling thread: once the
  // program is winding down, a second Ctrl-C ends it at once.
  void release();

 private:
  int fd_ = -1;
  bool blocked_ = false;
};

}  // namespace vexmoor::cli
