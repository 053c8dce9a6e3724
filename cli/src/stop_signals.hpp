// Ctrl-C, SIGTERM and a closed terminal as a request to stop that a loop can
// look at between its steps: the handler only notes the signal, so the loop
// can give the terminal back and end its threads in order.
#pragma once

#include <csignal>
#include <optional>

namespace vexmoor::cli {

// The exit status of a live view stopped by `signal`: 0 for Ctrl-C, the
// usual way to end one; else 128 plus the signal's number, as a shell
// reports a program that signal ended (SIGTERM 143, SIGHUP 129), so that a
// service manager or script sees why it ended.
int exit_status_after(int signal);

class StopSignals {
 public:
  // Catches SIGINT, SIGTERM and SIGHUP from now on, on whichever thread the
  // system delivers them (threads of libraries started earlier included).
  // One at a time in a process.
  StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals();  // release()

  // The signal that arrived since the last call, if any; does not wait.
  std::optional<int> poll();

  // Gives the signals their earlier handling back: once the program is
  // winding down, a second Ctrl-C ends it at once.
  void release();

 private:
  struct sigaction previous_[3];
  bool installed_ = false;
};

}  // namespace vexmoor::cli
