// While the full screen is up, lines written to standard error would
// scribble over it. The core's own lines (vexmoor/log.hpp) come through a
// log sink installed for that time; what libraries write to descriptor 2
// themselves goes to a pipe. Both are kept as lines for the screen to show.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vexmoor/log.hpp"

namespace vexmoor::cli::tui {

class StderrCapture {
 public:
  // Installs the log sink and points descriptor 2 at a pipe read by a
  // thread of its own; null (and both left alone) when that cannot be set up.
  static std::unique_ptr<StderrCapture> start();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  ~StderrCapture();  // restore()

  // The complete lines written since the last call, without line feeds.
  std::vector<std::string> take_lines();

  // Puts the log's sink back, points descriptor 2 back at standard error and
  // joins the reader; lines still unread stay for take_lines(). Idempotent.
  void restore();

 private:
  // Shared with the log sink, which may still be running on another thread
  // when the capture goes.
  struct Lines {
    std::mutex mutex;  // guards the two below
    std::deque<std::string> complete;
    std::string partial;  // of the pipe, up to its next line feed

    void add(std::string line);  // with the lock held
  };

  StderrCapture(int saved_stderr, int read_end);
  void read_pipe();

  int saved_stderr_;
  int read_end_;
  std::thread reader_;
  std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
  std::optional<log::ScopedSink> own_lines_;
};

}  // namespace vexmoor::cli::tui
