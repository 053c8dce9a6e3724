// The confirmation prompt on a real terminal: vexmoor-cli runs in a tmux
// pane against tws-sim, the test reads the screen and types the answer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "ibkr_test_support.hpp"
#include "vexmoor/testsupport/process.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"

namespace vexmoor::testsupport {
namespace {

using namespace std::chrono_literals;

// A tmux server of this test alone, removed with the object.
class Terminal {
 public:
  Terminal() : socket_(fmt::format("vexmoor-prompt-{}", getpid())) {}
  ~Terminal() { (void)tmux({"kill-server"}); }

  // Starts `command` in a new window of 120 x 30 cells; the shell keeps the
  // pane open after it ends and shows its exit status.
  bool start(const std::string& command) {
    const auto result = tmux({"new-session", "-d", "-x", "120", "-y", "30",
                              command + "; echo \"EXIT=$?\"; sleep 60"});
    return result.ok() && result->exit_status == 0;
  }

  std::string screen() const {
    const auto result = tmux({"capture-pane", "-p"});
    return result.ok() ? result->out : std::string();
  }

  // Waits until the screen shows `text`; generous, for a loaded machine.
  bool wait_for(const std::string& text, std::chrono::milliseconds timeout = 60s) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  void type(const std::string& keys) { (void)tmux({"send-keys", keys, "Enter"}); }

 private:
  Result<RunResult> tmux(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-L", socket_});
    ProcessOptions options;
    options.env = {{"TMUX", std::nullopt}};
    options.timeout = 30s;
    return run_program("tmux", args, options);
  }

  std::string socket_;
};

bool have_tmux() {
  const auto result = run_program("tmux", {"-V"});
  return result.ok() && result->exit_status == 0;
}

class ConfirmationPrompt : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    sim = ibkr::test::TwsSim::start(R"({"managed_accounts": ["DU1234567"]})");
    ASSERT_TRUE(sim);
    config = dir.write("config.toml", fmt::format("[broker]\nbroker_type = \"ibkr\"\nbase_url = \"https://ibkr.example\"\n"
                                                  "gateway_address = \"127.0.0.1:{}\"\n",
                                                  sim->port()))
                 .string();
  }

  std::string command() const { return fmt::format("'{}' -c '{}' buy KO 3 --limit 58.5", cli_path(), config); }

  TempDir dir;
  std::string config;
  std::unique_ptr<ibkr::test::TwsSim> sim;
};

TEST_F(ConfirmationPrompt, OnlyYesSends) {
  const struct {
    const char* answer;
    std::string outcome;
    int exit_status;
    std::size_t orders;
  } cases[] = {
      {"", "Not sent.", 2, 0},
      {"n", "Not sent.", 2, 0},
      {"yess", "Not sent.", 2, 0},
      {" Yes ", " WORKING", 0, 1},
      {"y", " WORKING", 0, 2},
  };
  for (const auto& c : cases) {
    Terminal terminal;
    ASSERT_TRUE(terminal.start(command()));
    // The screen keeps no trailing blank.
    ASSERT_TRUE(terminal.wait_for("Send this order? [y/N]")) << terminal.screen();
    EXPECT_NE(terminal.screen().find("Order: BUY 3 KO LIMIT 58.5 DAY on account DU1234567 (Paper)\n"),
              std::string::npos)
        << terminal.screen();
    terminal.type(c.answer);
    ASSERT_TRUE(terminal.wait_for("EXIT=")) << terminal.screen();
    const std::string screen = terminal.screen();
    EXPECT_NE(screen.find(c.outcome), std::string::npos) << c.answer << "\n" << screen;
    EXPECT_NE(screen.find(fmt::format("EXIT={}", c.exit_status)), std::string::npos) << c.answer << "\n" << screen;
    EXPECT_EQ(sim->requests_named("placeOrder").size(), c.orders) << c.answer;
  }
}

}  // namespace
}  // namespace vexmoor::testsupport
