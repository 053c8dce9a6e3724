// While the full screen is up, whatever the program writes to standard error
// (the adapters' diagnostics) would scribble over it: it goes to a pipe
// instead, and its lines are shown in the screen's messages.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexmoor::cli::tui {

class StderrCapture {
 public:
  // Points descriptor 2 at a pipe read by a thread of its own; null (and
  // standard error left alone) when that cannot be set up.
  static std::unique_ptr<StderrCapture> start();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  ~StderrCapture();  // restore()

  // The complete lines written since the last call.
  std::vector<std::string> take_lines();

  // Points descriptor 2 back at standard error and joins the reader; lines
  // still unread stay for take_lines(). Idempotent.
  void restore();

 private:
  StderrCapture(int saved_stderr, int read_end);
  void read_pipe();

  int saved_stderr_;
  int read_end_;
  std::thread reader_;
  std::mutex mutex_;  // guards the two below
  std::vector<std::string> lines_;
  std::string partial_;
};

}  // namespace vexmoor::cli::tui
