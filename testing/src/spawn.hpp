// Process start and wait shared by run_program and ServerProcess.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "vexmoor/error.hpp"
#include "vexmoor/testsupport/process.hpp"

namespace vexmoor::testsupport::detail {

using Clock = std::chrono::steady_clock;

// Starts the child with stdin from `stdin_fd`, else from options.stdin_path
// (/dev/null), and stdout / stderr on the given descriptors (-1 keeps this
// process's), signal mask cleared and every signal at its default action.
Result<pid_t> spawn_child(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options, int stdout_fd, int stderr_fd,
                          int stdin_fd = -1);

// Reaps the child if it ends before `deadline`; the raw wait status, or
// std::nullopt while it still runs.
std::optional<int> wait_until(pid_t pid, Clock::time_point deadline);

// Sends SIGKILL and reaps the child.
int kill_and_reap(pid_t pid);

// exit_status / signal of `result` from a wait status.
void record_wait_status(int wait_status, RunResult& result);

// Milliseconds left until `deadline` for poll(), at least 0.
int poll_timeout_ms(Clock::time_point deadline);

// A pipe whose ends are closed on exec; {read end, write end}.
Result<std::pair<int, int>> make_pipe();

}  // namespace vexmoor::testsupport::detail
