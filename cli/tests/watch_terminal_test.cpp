// `watch` on a real terminal: tmux runs it against tws-sim, the test reads
// the screen with capture-pane and types with send-keys.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vexmoor/testsupport/config_text.hpp"
#include "vexmoor/testsupport/process.hpp"
#include "vexmoor/testsupport/server_process.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"
#include "vexmoor/testsupport/tmux_terminal.hpp"

namespace vexmoor::testsupport {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 90s;

constexpr const char* kScenario = R"({
  "managed_accounts": ["DU1234567"],
  "positions": [{"account": "DU1234567", "conId": 265598, "symbol": "AAPL", "position": 100, "avgCost": "178.42"}],
  "market_data": {"quotes": [{"symbol": "AAPL", "conId": 265598, "bid": 189.5, "ask": 189.52, "last": 189.51}]},
  "steady_quotes": {"interval_ms": 300},
  "drop_ms": 1500
})";

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The text after "Last event " on the screen: the time of the latest event.
std::string last_event(const std::string& screen) {
  const std::size_t at = screen.find("Last event ");
  return at == std::string::npos ? std::string() : screen.substr(at + 11, 8);
}

TEST(WatchOnATerminal, ShowsTheAccountLiveSurvivesADropAndGivesTheTerminalBack) {
  if (!TmuxTerminal::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const auto scenario = dir.write("tws.json", kScenario);
  auto sim = ServerProcess::start(build_path("sim/tws-sim"),
                                  {"--scenario", scenario.string(), "--port", "0"});
  ASSERT_TRUE(sim.ok()) << sim.error().display();
  const auto config = dir.write("config.toml", ibkr_config_text(sim->port()));

  TmuxTerminal tmux;
  const std::string command =
      fmt::format("printf 'before watch\\n'; LANG=C.UTF-8 '{}' -c '{}' watch --quotes AAPL",
                  cli_path(), config.string());
  const auto started = tmux.start(command, 100, 30);
  ASSERT_TRUE(started.ok()) << started.error().display();

  ASSERT_TRUE(tmux.wait_until(
      [](const std::string& s) {
        return has(s, "Account DU1234567") && has(s, " PAPER ") && has(s, "Positions (1)") &&
               has(s, "\nAAPL ") && has(s, "Quotes (1)") && has(s, " Connected | Last event ");
      },
      kPatience))
      << tmux.screen();
  const std::string first = tmux.screen();
  EXPECT_TRUE(first.starts_with(" vexmoor watch | ibkr | 127.0.0.1:")) << first;
  EXPECT_FALSE(has(first, "before watch")) << "the screen is the alternate one";
  // Quotes keep coming: the time of the latest event moves on.
  EXPECT_TRUE(tmux.wait_until(
      [&](const std::string& s) { return last_event(s) != last_event(first); }, kPatience))
      << tmux.screen();

  ::kill(sim->pid(), SIGUSR1);
  EXPECT_TRUE(
      tmux.wait_until([](const std::string& s) { return has(s, " Disconnected"); }, kPatience))
      << tmux.screen();
  EXPECT_TRUE(tmux.wait_until(
      [](const std::string& s) { return has(s, " Connected | Last event "); }, kPatience))
      << tmux.screen();
  const std::string back = tmux.screen();
  EXPECT_TRUE(has(back, "Account DU1234567") && has(back, "\nAAPL ")) << back;

  tmux.press({"C-c"});
  ASSERT_TRUE(tmux.wait_for("EXIT=", kPatience)) << tmux.screen();
  const std::string after = tmux.screen();
  EXPECT_TRUE(has(after, "before watch\n")) << after;
  EXPECT_TRUE(has(after, "EXIT=0\n")) << after;
  EXPECT_FALSE(has(after, "vexmoor watch |")) << after;
  EXPECT_FALSE(has(after, "Quotes (1)")) << after;
}

// A closed terminal (SIGHUP) or a stop request (SIGTERM) gives the terminal
// back too, and the exit status says which signal ended the watch.
TEST(WatchOnATerminal, ASignalGivesTheTerminalBackAndEndsWithItsStatus) {
  if (!TmuxTerminal::available()) GTEST_SKIP() << "tmux is not installed";
  for (const auto& [number, status] : {std::pair{SIGHUP, 129}, std::pair{SIGTERM, 143}}) {
    TempDir dir;
    const auto scenario = dir.write("tws.json", kScenario);
    auto sim = ServerProcess::start(build_path("sim/tws-sim"),
                                    {"--scenario", scenario.string(), "--port", "0"});
    ASSERT_TRUE(sim.ok()) << sim.error().display();
    const auto config = dir.write("config.toml", ibkr_config_text(sim->port()));
    const auto pid_file = dir / "watch.pid";
    TmuxTerminal tmux;
    const std::string command =
        fmt::format("sh -c 'echo $$ > {}; exec env LANG=C.UTF-8 \"$0\" -c \"$1\" watch' '{}' '{}'",
                    pid_file.string(), cli_path(), config.string());
    const auto started = tmux.start(command, 100, 30);
    ASSERT_TRUE(started.ok()) << started.error().display();
    ASSERT_TRUE(tmux.wait_until(
        [](const std::string& s) { return has(s, " Connected | Last event "); }, kPatience))
        << tmux.screen();
    const auto pid = read_file(pid_file);
    ASSERT_TRUE(pid);
    // Never 0 or less: kill() would signal a whole process group.
    ASSERT_GT(std::atoi(pid->c_str()), 0) << *pid;
    ASSERT_EQ(::kill(std::atoi(pid->c_str()), number), 0);
    ASSERT_TRUE(tmux.wait_for("EXIT=", kPatience)) << tmux.screen();
    const std::string after = tmux.screen();
    EXPECT_TRUE(has(after, fmt::format("EXIT={}\n", status))) << after;
    EXPECT_FALSE(has(after, "vexmoor watch |")) << after;
    EXPECT_EQ(tmux.pane_format("#{alternate_on}"), "0");
  }
}

}  // namespace
}  // namespace vexmoor::testsupport
