// A program under test that keeps running while the test watches what it
// prints, acts (drops the broker's connections, signals it), then waits for
// its end.
//
//   auto process = LiveProcess::start(cli_path(), {"-c", config, "watch", "--json"});
//   ASSERT_TRUE(process);
//   ASSERT_TRUE(process->wait_for([](const std::string& out) { return out.find('\n') != out.npos;
//   }, 30s)); process->signal(SIGINT); EXPECT_EQ(process->wait_exit(30s), 0);
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexmoor/testsupport/process.hpp"

namespace vexmoor::testsupport {

class LiveProcess {
 public:
  // Where the program's standard input comes from: options.stdin_path
  // (/dev/null when empty), or a pipe this object holds open until
  // close_stdin() (for the simulators, which end when their input does).
  enum class Stdin { FromOptions, Held };

  // Starts `program` with `args`, stdout and stderr collected; null when it
  // cannot be started. options.timeout is not used: every wait names its own.
  static std::unique_ptr<LiveProcess> start(const std::string& program,
                                            const std::vector<std::string>& args,
                                            const ProcessOptions& options = {},
                                            Stdin stdin_from = Stdin::FromOptions);
  LiveProcess(const LiveProcess&) = delete;
  LiveProcess& operator=(const LiveProcess&) = delete;
  ~LiveProcess();  // kills and reaps it if it still runs

  // Reads output until `done(stdout so far)` holds, the program ends, or the
  // patience runs out; whether `done` held.
  bool wait_for(const std::function<bool(const std::string&)>& done,
                std::chrono::milliseconds patience);
  // The same for what it wrote to stderr.
  bool wait_for_stderr(const std::function<bool(const std::string&)>& done,
                       std::chrono::milliseconds patience);

  void signal(int number);
  // Closes the held standard input (nothing when it is not held).
  void close_stdin();

  // Reads the rest of the output and reaps the program: its exit status,
  // or absent when it did not end in time (it is killed then) or a signal
  // ended it.
  std::optional<int> wait_exit(std::chrono::milliseconds patience);

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  LiveProcess(pid_t pid, int out_fd, int err_fd, int stdin_fd)
      : pid_(pid), out_fd_(out_fd), err_fd_(err_fd), stdin_fd_(stdin_fd) {}
  // Reads what is ready within `timeout_ms`; false once both pipes ended.
  bool read_some(int timeout_ms);
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds patience);

  pid_t pid_;
  int out_fd_;
  int err_fd_;
  int stdin_fd_;
  std::string out_;
  std::string err_;
  std::optional<int> wait_status_;
};

// The stdout lines of a JSON Lines output whose "event" is `name`.
std::vector<std::string> lines_with_event(const std::string& out, const std::string& name);

}  // namespace vexmoor::testsupport
