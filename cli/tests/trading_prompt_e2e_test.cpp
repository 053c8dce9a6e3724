// The confirmation prompt on a real terminal: vexmoor-cli runs in a tmux
// pane against tws-sim, the test reads the screen and types the answer.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "vexmoor/testsupport/config_text.hpp"
#include "vexmoor/testsupport/process.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"
#include "vexmoor/testsupport/tmux_terminal.hpp"
#include "vexmoor/testsupport/tws_sim.hpp"

namespace vexmoor::testsupport {
namespace {

class ConfirmationPrompt : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxTerminal::available()) GTEST_SKIP() << "tmux is not installed";
    sim = testsupport::TwsSim::start(
        R"({"managed_accounts": ["DU1234567"],
            "contract_details": [{"symbol": "KO", "conId": 8894, "longName": "COCA-COLA CO/THE"}]})");
    ASSERT_TRUE(sim);
    config = dir.write("config.toml", ibkr_config_text(sim->port())).string();
  }

  std::string command() const {
    return fmt::format("'{}' -c '{}' buy KO 3 --limit 58.5", cli_path(), config);
  }

  TempDir dir;
  std::string config;
  std::unique_ptr<testsupport::TwsSim> sim;
};

TEST_F(ConfirmationPrompt, OnlyYesSends) {
  const struct {
    const char* answer;
    std::string outcome;
    int exit_status;
    std::size_t orders;
  } cases[] = {
      {"", "Not sent.", 2, 0},     {"n", "Not sent.", 2, 0}, {"yess", "Not sent.", 2, 0},
      {" Yes ", " WORKING", 0, 1}, {"y", " WORKING", 0, 2},
  };
  for (const auto& c : cases) {
    TmuxTerminal terminal;
    const auto started = terminal.start(command(), 120, 30);
    ASSERT_TRUE(started.ok()) << started.error().display();
    // The screen keeps no trailing blank.
    ASSERT_TRUE(terminal.wait_for("Send this order? [y/N]")) << terminal.screen();
    EXPECT_NE(
        terminal.screen().find("Order: BUY 3 KO LIMIT 58.5 DAY on account DU1234567 (Paper)\n"),
        std::string::npos)
        << terminal.screen();
    terminal.type(c.answer);
    terminal.press({"Enter"});
    ASSERT_TRUE(terminal.wait_for("EXIT=")) << terminal.screen();
    const std::string screen = terminal.screen();
    EXPECT_NE(screen.find(c.outcome), std::string::npos) << c.answer << "\n" << screen;
    EXPECT_NE(screen.find(fmt::format("EXIT={}", c.exit_status)), std::string::npos)
        << c.answer << "\n"
        << screen;
    EXPECT_EQ(sim->requests_named("placeOrder").size(), c.orders) << c.answer;
  }
}

}  // namespace
}  // namespace vexmoor::testsupport
