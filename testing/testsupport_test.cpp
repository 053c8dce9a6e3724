// The test-support library itself: process runs, time-outs, servers.
#include <signal.h>

#include <cstdlib>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "vexmoor/testsupport/process.hpp"
#include "vexmoor/testsupport/server_process.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"

namespace vexmoor::testsupport {
namespace {

using namespace std::chrono_literals;

// A script that could not be started is recorded as a failure without ending the test, and the
// caller goes on with a default RunResult. A non-zero exit or a fatal signal is not such an error:
// it arrives as data in the result.
RunResult sh(const std::string& script, ProcessOptions options = {}) {
  const auto run = run_program("/bin/sh", {"-c", script}, options);
  EXPECT_TRUE(run.ok()) << run.error().display();
  return run.ok() ? *run : RunResult{};
}

TEST(RunProgram, CapturesBothStreamsAndTheExitStatus) {
  const RunResult run = sh("printf out; printf 'e\\nrr' >&2; exit 3");
  EXPECT_EQ(run.out, "out");
  EXPECT_EQ(run.err, "e\nrr");
  EXPECT_EQ(run.exit_status, 3);
  EXPECT_EQ(run.signal, 0);
  EXPECT_FALSE(run.timed_out);
}

TEST(RunProgram, AppliesEnvironmentChangesFolderAndStdin) {
  const TempDir dir;
  ::setenv("VEXMOOR_SUPPORT_INHERITED", "yes", 1);
  ProcessOptions options;
  // An empty optional removes the inherited variable. The script's ${NAME-unset} prints "unset"
  // only for a variable that does not exist, so one merely set to empty would fail the test.
  options.env = {{"VEXMOOR_SUPPORT_SET", "a b"}, {"VEXMOOR_SUPPORT_INHERITED", std::nullopt}};
  options.cwd = dir.path().string();
  options.stdin_path = dir.write("input", "from stdin").string();
  const RunResult run =
      sh("printf '%s|%s|%s|' \"$VEXMOOR_SUPPORT_SET\" \"${VEXMOOR_SUPPORT_INHERITED-unset}\" "
         "\"$(pwd)\"; cat",
         options);
  EXPECT_EQ(run.out, "a b|unset|" + dir.path().string() + "|from stdin");

  ProcessOptions empty;
  // The variable is still set in this process, so only clearing the environment can hide it from
  // the shell.
  empty.clear_env = true;
  EXPECT_EQ(sh("printf '%s' \"${VEXMOOR_SUPPORT_INHERITED-unset}\"", empty).out, "unset");
}

TEST(RunProgram, ReportsTheEndingSignal) {
  const RunResult run = sh("kill -TERM $$");
  EXPECT_EQ(run.exit_status, -1);
  EXPECT_EQ(run.signal, SIGTERM);
}

TEST(RunProgram, KillsAChildThatOutlivesTheTimeOut) {
  ProcessOptions options;
  options.timeout = 300ms;
  // The first script keeps its output pipes open. The second closes them, so end-of-file comes at
  // once while the process lives on, and the time-out must cover that wait too. With exec, sleep
  // takes over the shell's process, so the kill leaves no grandchild behind.
  for (const char* script : {"printf partial; exec sleep 30", "exec >&- 2>&-; exec sleep 30"}) {
    const auto started = std::chrono::steady_clock::now();
    const RunResult run = sh(script, options);
    EXPECT_TRUE(run.timed_out) << script;
    EXPECT_EQ(run.signal, SIGKILL);
    // Far above the 300 ms limit for slow machines, yet well below the 30 s that waiting for sleep
    // would take.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  }
  EXPECT_EQ(sh("printf partial; exec sleep 30", options).out, "partial");
}

TEST(RunProgram, FailsForAProgramThatDoesNotExist) {
  const auto run = run_program("/nonexistent/program", {});
  ASSERT_FALSE(run.ok());
  EXPECT_NE(run.error().text().find("/nonexistent/program"), std::string::npos);
}

ProcessOptions quick(std::chrono::milliseconds timeout = 5s) {
  ProcessOptions options;
  options.timeout = timeout;
  return options;
}

TEST(ServerProcess, ReadsThePortAndCollectsLaterOutput) {
  auto server =
      ServerProcess::start("/bin/sh", {"-c", "echo 4321; echo after; exec sleep 30"}, quick());
  ASSERT_TRUE(server.ok()) << server.error().display();
  EXPECT_EQ(server->port(), 4321);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // start() may return once the port line is read, before "after" has arrived; stopping at once
  // could lose it.
  while (server->output().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  const RunResult stopped = server->stop();
  EXPECT_EQ(stopped.signal, SIGTERM);
  EXPECT_FALSE(stopped.timed_out);
  EXPECT_EQ(stopped.out, "after\n");
  EXPECT_EQ(server->stop().signal, SIGTERM) << "a second stop repeats the result";
}

TEST(ServerProcess, KillsAServerThatIgnoresSigterm) {
  // The trap is set before the port is printed, so SIGTERM is already ignored when start()
  // returns. The short sleeps keep a leftover child from outliving the killed shell for long.
  auto server = ServerProcess::start(
      "/bin/sh", {"-c", "trap '' TERM; echo 1000; while :; do sleep 0.05; done"}, quick());
  ASSERT_TRUE(server.ok()) << server.error().display();
  const RunResult stopped = server->stop(200ms);
  EXPECT_TRUE(stopped.timed_out);
  EXPECT_EQ(stopped.signal, SIGKILL);
}

TEST(ServerProcess, FailsWithoutAPortLine) {
  // 70000 is a number but exceeds 65535, the highest TCP port. Only the last row has to run into
  // its time-out, which its message repeats.
  const struct {
    const char* script;
    std::chrono::milliseconds timeout;
    const char* expected_part;
  } cases[] = {
      {"echo hello; exec sleep 30", 5000ms, "printed 'hello' where a port number was expected"},
      {"echo 70000; exec sleep 30", 5000ms, "printed '70000' where a port number was expected"},
      {"exit 4", 5000ms, "closed its output before printing a port (exit status 4, signal 0)"},
      {"exec sleep 30", 200ms, "printed no port line within 200 ms"},
  };
  for (const auto& c : cases) {
    auto server = ServerProcess::start("/bin/sh", {"-c", c.script}, quick(c.timeout));
    ASSERT_FALSE(server.ok()) << c.script;
    EXPECT_NE(server.error().text().find(c.expected_part), std::string::npos)
        << server.error().text();
  }
}

// A test program that dies (a crash, SIGKILL) must not leave its servers
// running: they would hold ctest's pipes and keep it waiting.
TEST(ServerProcess, AServerEndsWhenTheProgramThatStartedItDies) {
  // The child prints "1" and then its server's pid: start() takes the first line as the port, and
  // output() holds the second.
  auto parent = ServerProcess::start(build_path("testing/lifeline_child"), {}, quick());
  ASSERT_TRUE(parent.ok()) << parent.error().display();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Waiting for the newline keeps a half-received pid from being parsed.
  while (parent->output().find('\n') == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  const int server_pid = std::atoi(parent->output().c_str());
  // atoi gives 0 for text without a number, and kill() with pid 0 would signal this test's own
  // process group.
  ASSERT_GT(server_pid, 0) << parent->output();
  ::kill(parent->pid(), SIGKILL);
  parent->stop(0ms);
  // Gone, or a zombie waiting for an init that does not reap.
  const auto running = [server_pid] {
    const auto stat = read_file("/proc/" + std::to_string(server_pid) + "/stat");
    if (!stat) return false;
    // The stat line reads like "5120 (tws-sim) S 1". The name may itself contain parentheses, so
    // the state letter is found two characters after the last one.
    const auto after_name = stat->rfind(')');
    return after_name != std::string::npos && stat->size() > after_name + 2 &&
           (*stat)[after_name + 2] != 'Z';
  };
  while (running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(running()) << "the server outlived the program that started it";
  // Reached because the check above is not fatal; a failed run leaves no server behind.
  if (running()) ::kill(server_pid, SIGKILL);
}

TEST(TempDir, IsRemovedWithItsContent) {
  std::filesystem::path kept;
  {
    const TempDir dir;
    kept = dir.path();
    const auto file = dir.write("a/b/c.txt", "text");
    EXPECT_EQ(read_file(file), "text");
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
  // A missing file reads as an empty optional, distinct from an empty text.
  EXPECT_EQ(read_file(kept / "a/b/c.txt"), std::nullopt);
}

}  // namespace
}  // namespace vexmoor::testsupport
