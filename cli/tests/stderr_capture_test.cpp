// What a full screen keeps off itself while it is up: the core's own lines
// through the log sink it installs, and whatever a library writes to
// descriptor 2 through the pipe; both given back afterwards.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tui/stderr_capture.hpp"
#include "vexmoor/log.hpp"

namespace vexmoor::cli::tui {
namespace {

TEST(StderrCapture, TakesTheCoresLinesAndWhatLibrariesWriteThenGivesBothBack) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(pipe_fds[1], STDERR_FILENO);  // standard error as the test sees it afterwards

  std::vector<std::string> taken;
  {
    std::unique_ptr<StderrCapture> capture = StderrCapture::start();
    ASSERT_TRUE(capture);
    log::write("[ibkr] a line of the core\n");
    const std::string own = "a library's own line\npart";
    ASSERT_EQ(::write(STDERR_FILENO, own.data(), own.size()), static_cast<ssize_t>(own.size()));
    capture->restore();  // the reader has read everything written before
    taken = capture->take_lines();
  }
  log::write("[ibkr] after the screen\n");

  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(pipe_fds[1]);
  std::string after;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    after.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);

  EXPECT_EQ(taken, (std::vector<std::string>{"[ibkr] a line of the core", "a library's own line", "part"}));
  EXPECT_EQ(after, "[ibkr] after the screen\n");
}

}  // namespace
}  // namespace vexmoor::cli::tui
