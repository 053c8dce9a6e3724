// The built vexmoor-cli against tws-sim playing an IB Gateway as wire
// captures show one (sim/scenarios/ibkr-real.json): an account in EUR, the
// farm notices at connect, a market order carried with lmtPrice 0, and
// orders reported by orderStatus and execDetails alone.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vexmoor/testsupport/config_text.hpp"
#include "vexmoor/testsupport/process.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"
#include "vexmoor/testsupport/tws_sim.hpp"

namespace vexmoor::testsupport {
namespace {

// Reads the whole scenario into a string. A file that cannot be opened gives an empty string and
// no error at this point.
std::string real_scenario() {
  std::ifstream file(source_path("sim/scenarios/ibkr-real.json"));
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Keeps its own set-up because its scenario comes from a file and its configuration names the
// account to use.
class IbkrRealShapes : public ::testing::Test {
 protected:
  void SetUp() override {
    // The simulator has to start first: the configuration needs the port it listens on.
    sim = testsupport::TwsSim::start(real_scenario());
    // A fatal failure in SetUp keeps the test body from running, so sim is not null wherever it is
    // used.
    ASSERT_TRUE(sim);
    config_path =
        dir.write("config.toml", ibkr_config_text(sim->port()) + "[account]\nid = \"DU5550123\"\n")
            .string();
  }

  RunResult run(std::vector<std::string> args) const {
    // The configuration goes in front of the subcommand; args is a copy, so the caller's list is
    // unchanged.
    args.insert(args.begin(), {"-c", config_path});
    ProcessOptions options;
    options.timeout = std::chrono::seconds(60);
    auto result = run_program(cli_path(), args, options);
    // What is streamed is evaluated only on failure, so error() is not asked of a good result. A
    // fatal check cannot be used in a function that returns a value; the caller gets an empty
    // RunResult instead.
    EXPECT_TRUE(result.ok()) << result.error().display();
    return result.ok() ? *result : RunResult{};
  }

  TempDir dir;
  std::string config_path;
  std::unique_ptr<testsupport::TwsSim> sim;
};

TEST_F(IbkrRealShapes, StatusOfAnAccountInEuros) {
  const RunResult status = run({"status"});
  EXPECT_EQ(status.exit_status, 0) << status;
  // Compared whole, so an added, missing or reordered line fails as well as a wrong amount.
  EXPECT_EQ(status.out,
            "=== Account Status ===\n"
            "Account:  DU5550123 (DU5550123)\n"
            "Type:     Paper\n"
            "Currency: EUR\n"
            "\n"
            "--- Metrics ---\n"
            "Equity:              98214.66\n"
            "Cash Balance:        88612.05\n"
            "Available Funds:     94094.26\n"
            "Open P&L:              312.17\n"
            "Initial Margin:       4120.40\n"
            "\n"
            "Positions: 2\n"
            "Orders:    1\n");
  // The farm notices at connect are no failure and say nothing here.
  EXPECT_EQ(status.err, fmt::format("Connecting to https://ibkr.example...\n"
                                    "[ibkr] connecting to 127.0.0.1:{} with client_id=2001\n"
                                    "[ibkr] connected successfully (server_version=176)\n",
                                    sim->port()));

  const RunResult accounts = run({"accounts", "--json"});
  EXPECT_EQ(accounts.exit_status, 0) << accounts;
  const auto document = nlohmann::json::parse(accounts.out, nullptr, false);
  // The currency is the account's own here too, not a fixed dollar.
  EXPECT_EQ(document["accounts"][0]["currency"], "EUR");

  // A market order carried with lmtPrice 0 shows no price.
  const RunResult orders = run({"orders"});
  EXPECT_EQ(orders.out,
            "Symbol       Side     Type      Qty      Price     Status\n"
            "----------------------------------------------------------\n"
            "SIE           BUY   MARKET     10.0       0.00    PENDING\n");
}

// No openOrder for the placed order: its statuses settle it.
TEST_F(IbkrRealShapes, OrderStatusAloneSettlesTheOrder) {
  const RunResult filled = run({"buy", "AAPL", "3", "--yes"});
  EXPECT_EQ(filled.exit_status, 0) << filled;
  ASSERT_EQ(sim->requests_named("placeOrder").size(), 1u);
  // A copy, which stays valid after the list it was taken from is gone.
  const auto placed = sim->requests_named("placeOrder")[0]["fields"];
  EXPECT_EQ(placed["orderType"], "MKT");
  // The CLI leaves the limit of its own market order unset, although this gateway reports such an
  // order with a limit of 0.
  EXPECT_EQ(placed["lmtPrice"], nullptr);
  EXPECT_EQ(filled.out, fmt::format("Order {} FILLED\n", placed["orderId"].get<std::int64_t>()));

  // The scenario refuses this symbol, so the status has to settle a rejection as well as a fill.
  const RunResult rejected = run({"buy", "BMW", "1", "--yes"});
  EXPECT_EQ(rejected.exit_status, 1) << rejected;
  // Compared from the space after the order's id, which is not read here. The gateway's reason is
  // passed on word for word.
  EXPECT_TRUE(
      rejected.out.ends_with(" REJECTED: Order rejected - reason:YOUR ORDER IS NOT ACCEPTED. IN "
                             "ORDER TO OBTAIN THE DESIRED POSITION "
                             "YOUR EQUITY WITH LOAN VALUE MUST EXCEED THE INITIAL MARGIN\n"))
      << rejected;
}

}  // namespace
}  // namespace vexmoor::testsupport
