// Running programs from tests: no shell, stdin from /dev/null (or a file),
// stdout and stderr captured, every wait bounded by a time-out.
//
//   auto run = run_program(cli_path(), {"-c", config.string(), "status"});
//   ASSERT_TRUE(run.ok()) << run.error().display();
//   EXPECT_EQ(run->err, "Connecting to ...\n");
//   EXPECT_EQ(run->exit_status, 1);
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexmoor/error.hpp"

namespace vexmoor::testsupport {

struct ProcessOptions {
  // Changes to this process's environment, applied in order: a value sets
  // the variable, std::nullopt removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  // Start from an empty environment instead of this process's.
  bool clear_env = false;
  // Working folder of the child; empty keeps this process's. A relative
  // program path is looked up from there.
  std::string cwd;
  // A file to read stdin from; empty gives /dev/null.
  std::string stdin_path;
  // run_program: the longest the run may take before the child is killed.
  // ServerProcess::start: the longest the wait for the first line may take.
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
};

struct RunResult {
  std::string out;         // everything written to stdout
  std::string err;         // everything written to stderr
  int exit_status = -1;    // the status passed to exit(), or -1 when a signal ended it
  int signal = 0;          // the signal that ended it, 0 when it exited
  bool timed_out = false;  // killed with SIGKILL when the time-out passed
};

// Runs `program` (a path, or a name looked up in PATH) with `args` (without
// argv[0]) until it ends or the time-out passes. Fails only when the
// program cannot be started.
Result<RunResult> run_program(const std::string& program, const std::vector<std::string>& args,
                              const ProcessOptions& options = {});

// $VEXMOOR_BUILD_DIR joined with `relative` (ctest sets the variable for
// every test registered with vexmoor_add_gtest).
std::string build_path(std::string_view relative);

// The built command-line program, build_path("cli/vexmoor-cli").
std::string cli_path();

// $VEXMOOR_SOURCE_DIR (set the same way) joined with `relative`, for files
// of the source tree such as the shipped scenarios.
std::string source_path(std::string_view relative);

// For readable failures in gtest assertions.
std::ostream& operator<<(std::ostream& out, const RunResult& result);

}  // namespace vexmoor::testsupport
