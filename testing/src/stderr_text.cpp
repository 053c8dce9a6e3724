/*
 * Runs a callback with descriptor 2 pointing at a pipe and returns what was written there.
 */
#include "vexmoor/testsupport/stderr_text.hpp"

#include <unistd.h>

#include <cstdio>

namespace vexmoor::testsupport {

std::string stderr_of(const std::function<void()>& run) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "(no pipe for standard error)";
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(pipe_fds[1], STDERR_FILENO);
  run();
  // Buffered text has to reach the pipe before descriptor 2 is restored.
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  // Ends at end of file, as both write descriptors are closed by now.
  for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  return text;
}

}  // namespace vexmoor::testsupport
