// The tws-sim program: port announcement, the shipped demo scenario, and how
// it stops.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tws_sim_orders.hpp"
#include "tws_test_client.hpp"
#include "vexmoor/testsupport/live_process.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"

namespace tws_test {
namespace {

const std::string kDemoScenario = std::string(TWS_SIM_SOURCE_DIR) + "/scenarios/ibkr-demo.json";

using vexmoor::testsupport::LiveProcess;

// The simulator with its standard input held open: it ends when that closes.
std::unique_ptr<LiveProcess> start_sim(const std::vector<std::string>& arguments) {
  return LiveProcess::start(TWS_SIM_BINARY, arguments, {}, LiveProcess::Stdin::Held);
}

// The port of the first line of its standard output, or 0.
std::uint16_t announced_port(LiveProcess& process) {
  const auto has_line = [](const std::string& out) { return out.find('\n') != std::string::npos; };
  if (!process.wait_for(has_line, kReadDeadline)) return 0;
  return static_cast<std::uint16_t>(std::stoi(process.out().substr(0, process.out().find('\n'))));
}

bool wrote_to_stderr(LiveProcess& process, const std::string& text) {
  return process.wait_for_stderr(
      [&](const std::string& err) { return err.find(text) != std::string::npos; }, kReadDeadline);
}

TEST(TwsSimProcess, ServesTheDemoAndStopsWhenStdinCloses) {
  const vexmoor::testsupport::TempDir dir;
  const std::string log_path = dir.file("requests.jsonl");
  const auto sim = start_sim({"--port", "0", "--scenario", kDemoScenario, "--log", log_path});
  ASSERT_TRUE(sim);
  const std::uint16_t port = announced_port(*sim);
  ASSERT_NE(port, 0);
  RawClient client(port);
  const auto greeting = client.start(2001);
  ASSERT_FALSE(greeting.empty());
  EXPECT_EQ(greeting.front(), (Frame{"15", "1", "DU4817203"}));
  client.send_frame({"16", "1"});
  const auto orders = client.read_until("53");
  EXPECT_EQ(orders.size(), 9u);
  client.send_frame({"92", "1", "DU4817203", ""});
  EXPECT_EQ(client.read_frame()->at(0), "94");
  EXPECT_EQ(read_lines(log_path).size(),
            5u);  // handshake, startApi, reqCurrentTime, reqAllOpenOrders, reqPnL

  sim->close_stdin();
  EXPECT_EQ(sim->wait_exit(kReadDeadline), 0);
  EXPECT_TRUE(client.wait_for_close());
}

TEST(TwsSimProcess, TuiScenarioFillsASecondAfterTheOrderWhileTicksFlow) {
  const auto sim = start_sim(
      {"--port", "0", "--scenario", std::string(TWS_SIM_SOURCE_DIR) + "/scenarios/ibkr-tui.json"});
  ASSERT_TRUE(sim);
  const std::uint16_t port = announced_port(*sim);
  ASSERT_NE(port, 0);
  RawClient client(port);
  const auto greeting = client.start(7);
  ASSERT_GE(greeting.size(), 2u);
  const std::string order_id = greeting[1].at(2);  // nextValidId
  auto place = limit_order_176();                  // made a market buy of 5 AAPL
  place[1] = order_id;
  place[17] = "5";
  place[18] = "MKT";
  place[19] = "";
  place[23] = "DU4817203";
  client.send_frame({"1",     "11", "1",   "0", "AAPL", "STK", "", "0.0", "",  "",
                     "SMART", "",   "USD", "",  "",     "0",   "", "0",   "0", ""});
  const auto sent = std::chrono::steady_clock::now();
  client.send_frame(place);
  int ticks = 0;
  std::optional<Frame> execution;
  while (!execution) {
    const auto frame = client.read_frame();
    ASSERT_TRUE(frame);
    if (frame->at(0) == "1") ++ticks;
    if (frame->at(0) == "11" && frame->at(2) == order_id) execution = frame;
  }
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 950ms);
  EXPECT_EQ(execution->at(18), "BOT");
  EXPECT_NEAR(std::stod(execution->at(20)), 189.45, 1.0);  // the ask, as it has walked
  EXPECT_GE(ticks, 3);
}

TEST(TwsSimProcess, StopsOnSigterm) {
  const auto sim = start_sim({"--port", "0", "--server-version", "150"});
  ASSERT_TRUE(sim);
  const std::uint16_t port = announced_port(*sim);
  ASSERT_NE(port, 0);
  RawClient client(port);
  EXPECT_EQ(client.handshake()->at(0), "150");
  sim->signal(SIGTERM);
  EXPECT_EQ(sim->wait_exit(kReadDeadline), 0);
}

TEST(TwsSimProcess, Sigusr1DropsEveryConnectionForTheGivenTime) {
  const auto sim = start_sim({"--port", "0", "--drop-ms", "1000"});
  ASSERT_TRUE(sim);
  const std::uint16_t port = announced_port(*sim);
  ASSERT_NE(port, 0);
  RawClient client(port);
  client.start(1);
  sim->signal(SIGUSR1);
  EXPECT_TRUE(client.wait_for_close());
  bool served_again = false;
  for (int attempt = 0; attempt < 100 && !served_again; ++attempt) {
    std::this_thread::sleep_for(100ms);
    RawClient probe(port);
    served_again = probe.handshake().has_value();
  }
  EXPECT_TRUE(served_again);
  EXPECT_TRUE(wrote_to_stderr(*sim, "dropping every connection, refusing new ones for 1000 ms"));
  sim->signal(SIGTERM);
  EXPECT_EQ(sim->wait_exit(kReadDeadline), 0);
}

TEST(TwsSimProcess, RefusesAnUnreadableScenario) {
  const auto sim = start_sim({"--port", "0", "--scenario", "/nonexistent/scenario.json"});
  ASSERT_TRUE(sim);
  EXPECT_EQ(sim->wait_exit(kReadDeadline), 2);
  EXPECT_TRUE(wrote_to_stderr(*sim, "cannot read scenario file /nonexistent/scenario.json"));
}

}  // namespace
}  // namespace tws_test
