// A real terminal for screen tests: a tmux server of the test's own, one
// window, keys typed into it and its screen read back.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "vexmoor/testsupport/process.hpp"

namespace vexmoor::testsupport {

class TmuxTerminal {
 public:
  TmuxTerminal();
  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;
  ~TmuxTerminal();  // kills the server and everything in it

  // Whether tmux can be run here.
  static bool available();

  // Runs `command` (a shell command line) in a new window of `width` x
  // `height` cells; the pane stays open after it ends and shows "EXIT=<status>".
  // Fails with what tmux said when the window could not be made.
  Result<void> start(const std::string& command, int width = 100, int height = 30);

  // The screen as text, one line per row, trailing blanks cut.
  std::string screen() const;
  // Waits until the screen shows `text`; generous, for a loaded machine.
  bool wait_for(const std::string& text,
                std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
  // Waits until `seen` holds for the screen.
  bool wait_until(const std::function<bool(const std::string&)>& seen,
                  std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
  // Waits until the screen no longer shows `text`.
  bool wait_gone(const std::string& text,
                 std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

  // Presses keys by tmux's names ("Tab", "Enter", "M-1", "C-c", "q").
  void press(const std::vector<std::string>& keys) const;
  // Types the text as it is.
  void type(const std::string& text) const;
  bool resize(int width, int height) const;
  // A tmux format of the pane, e.g. "#{alternate_on}".
  std::string pane_format(const std::string& format) const;

 private:
  Result<RunResult> tmux(std::vector<std::string> args) const;
  std::string socket_;
};

// A shell word: `text` in single quotes.
std::string shell_quoted(const std::string& text);

}  // namespace vexmoor::testsupport
