// What a full screen keeps off itself while it is up: the core's own lines
// through the log sink it installs, and whatever a library writes to
// descriptor 2 through the pipe; both given back afterwards.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tui/stderr_capture.hpp"
#include "vexmoor/log.hpp"
#include "vexmoor/testsupport/stderr_text.hpp"

namespace vexmoor::cli::tui {
namespace {

TEST(StderrCapture, TakesTheCoresLinesAndWhatLibrariesWriteThenGivesBothBack) {
  std::vector<std::string> taken;
  const std::string after = testsupport::stderr_of([&] {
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
  });
  EXPECT_EQ(taken, (std::vector<std::string>{"[ibkr] a line of the core", "a library's own line",
                                             "part"}));
  EXPECT_EQ(after, "[ibkr] after the screen\n");
}

}  // namespace
}  // namespace vexmoor::cli::tui
