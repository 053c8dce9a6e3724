// `watch` on a real terminal: tmux runs it against tws-sim, the test reads
// the screen with capture-pane and types with send-keys.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vexmoor/testsupport/process.hpp"
#include "vexmoor/testsupport/server_process.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"

namespace vexmoor::testsupport {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = 90s;

constexpr const char* kScenario = R"({
  "managed_accounts": ["DU1234567"],
  "positions": [{"account": "DU1234567", "conId": 265598, "symbol": "AAPL", "position": 100, "avgCost": "178.42"}],
  "market_data": {"quotes": [{"symbol": "AAPL", "conId": 265598, "bid": 189.5, "ask": 189.52, "last": 189.51}]},
  "steady_quotes": {"interval_ms": 300},
  "drop_ms": 1500
})";

// A tmux server of the test's own (its own socket), so that nothing else
// running on the machine is touched.
class Tmux {
 public:
  Tmux() : socket_(fmt::format("vexmoor-watch-test-{}", getpid())) {}
  ~Tmux() { (void)run({"kill-server"}); }

  RunResult run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-L", socket_});
    ProcessOptions options;
    options.timeout = 30s;
    auto result = run_program("tmux", args, options);
    return result.ok() ? *result : RunResult{};
  }

  std::string screen() const { return run({"capture-pane", "-p", "-t", "watch"}).out; }

  // Captures the screen until `seen` holds or the patience runs out.
  bool wait_for(const std::function<bool(const std::string&)>& seen, std::chrono::seconds patience = kPatience) const {
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
      if (seen(screen())) return true;
      std::this_thread::sleep_for(100ms);
    }
    return seen(screen());
  }

 private:
  std::string socket_;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The text after "Last event " on the screen: the time of the latest event.
std::string last_event(const std::string& screen) {
  const std::size_t at = screen.find("Last event ");
  return at == std::string::npos ? std::string() : screen.substr(at + 11, 8);
}

TEST(WatchOnATerminal, ShowsTheAccountLiveSurvivesADropAndGivesTheTerminalBack) {
  if (auto version = run_program("tmux", {"-V"}); !version.ok() || version->exit_status != 0) {
    GTEST_SKIP() << "tmux is not installed";
  }
  TempDir dir;
  const auto scenario = dir.write("tws.json", kScenario);
  auto sim = ServerProcess::start(build_path("sim/tws-sim"), {"--scenario", scenario.string(), "--port", "0"});
  ASSERT_TRUE(sim.ok()) << sim.error().display();
  const auto config = dir.write(
      "config.toml", fmt::format("[broker]\nbroker_type = \"ibkr\"\nbase_url = \"https://ibkr.example\"\n"
                                 "gateway_address = \"127.0.0.1:{}\"\n",
                                 sim->port()));

  Tmux tmux;
  const std::string command =
      fmt::format("printf 'before watch\\n'; LANG=C.UTF-8 '{}' -c '{}' watch --quotes AAPL; echo \"exit status $?\"; sleep 600",
                  cli_path(), config.string());
  ASSERT_EQ(tmux.run({"new-session", "-d", "-s", "watch", "-x", "100", "-y", "30", command}).exit_status, 0);

  ASSERT_TRUE(tmux.wait_for([](const std::string& s) {
    return has(s, "Account DU1234567") && has(s, " PAPER ") && has(s, "Positions (1)") && has(s, "\nAAPL ") &&
           has(s, "Quotes (1)") && has(s, " Connected | Last event ");
  })) << tmux.screen();
  const std::string first = tmux.screen();
  EXPECT_TRUE(first.starts_with(" vexmoor watch | ibkr | 127.0.0.1:")) << first;
  EXPECT_FALSE(has(first, "before watch")) << "the screen is the alternate one";
  // Quotes keep coming: the time of the latest event moves on.
  EXPECT_TRUE(tmux.wait_for([&](const std::string& s) { return last_event(s) != last_event(first); }))
      << tmux.screen();

  ::kill(sim->pid(), SIGUSR1);
  EXPECT_TRUE(tmux.wait_for([](const std::string& s) { return has(s, " Disconnected"); })) << tmux.screen();
  EXPECT_TRUE(tmux.wait_for([](const std::string& s) { return has(s, " Connected | Last event "); }))
      << tmux.screen();
  const std::string back = tmux.screen();
  EXPECT_TRUE(has(back, "Account DU1234567") && has(back, "\nAAPL ")) << back;

  ASSERT_EQ(tmux.run({"send-keys", "-t", "watch", "C-c"}).exit_status, 0);
  ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return has(s, "exit status "); })) << tmux.screen();
  const std::string after = tmux.screen();
  EXPECT_TRUE(has(after, "before watch\n")) << after;
  EXPECT_TRUE(has(after, "exit status 0\n")) << after;
  EXPECT_FALSE(has(after, "vexmoor watch |")) << after;
  EXPECT_FALSE(has(after, "Quotes (1)")) << after;
}

}  // namespace
}  // namespace vexmoor::testsupport
