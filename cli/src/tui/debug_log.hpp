// The file of `tui.debug_log`: while the screen is up, what would have gone
// to standard error (the library's traces under VEXMOOR_DEBUG, its
// diagnostics) and the screen's own record of what it sent go there.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vexmoor/error.hpp"

namespace vexmoor::cli::tui {

class DebugLog {
 public:
  // Opens the file for appending, created readable by the user only (it may
  // hold account ids and orders).
  static Result<std::unique_ptr<DebugLog>> open(const std::string& path);
  DebugLog(const DebugLog&) = delete;
  DebugLog& operator=(const DebugLog&) = delete;
  ~DebugLog();

  // One line, written at once; a failure to write is ignored (the screen
  // must go on).
  void line(std::string_view text);

 private:
  explicit DebugLog(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace vexmoor::cli::tui
