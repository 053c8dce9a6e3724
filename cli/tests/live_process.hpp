// A program under test that keeps running while the test watches what it
// prints, acts (drops the broker's connections), then signals it to stop.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexmoor::testsupport {

class LiveProcess {
 public:
  // Starts `program` with `args`, stdin from /dev/null, stdout and stderr
  // collected; null when it cannot be started.
  static std::unique_ptr<LiveProcess> start(const std::string& program, const std::vector<std::string>& args);
  LiveProcess(const LiveProcess&) = delete;
  LiveProcess& operator=(const LiveProcess&) = delete;
  ~LiveProcess();  // kills and reaps it if it still runs

  // Reads output until `done(stdout so far)` holds, the program ends, or the
  // patience runs out; whether `done` held.
  bool wait_for(const std::function<bool(const std::string&)>& done, std::chrono::seconds patience);

  void signal(int number);

  // Reads the rest of the output and reaps the program: its exit status,
  // or absent when it did not end in time (it is killed then) or a signal
  // ended it.
  std::optional<int> wait_exit(std::chrono::seconds patience);

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  LiveProcess(pid_t pid, int out_fd, int err_fd) : pid_(pid), out_fd_(out_fd), err_fd_(err_fd) {}
  // Reads what is ready within `timeout_ms`; false once both pipes ended.
  bool read_some(int timeout_ms);

  pid_t pid_;
  int out_fd_;
  int err_fd_;
  std::string out_;
  std::string err_;
  bool reaped_ = false;
};

// The stdout lines of a JSON Lines output whose "event" is `name`.
std::vector<std::string> lines_with_event(const std::string& out, const std::string& name);

}  // namespace vexmoor::testsupport
