// vexmoor-cli against tws-sim: the four reports, byte for byte, and the
// connect failures as the user sees them.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "vexmoor/testsupport/process.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"
#include "vexmoor/testsupport/tws_sim.hpp"

namespace vexmoor::testsupport {
namespace {

// Two accounts are mixed on purpose of comparison: DU7654321 comes first in the managed list,
// while the usual config names DU1234567. Picking the wrong account would show an equity of 1.00.
// Positions are reported for the chosen account, 2 of the 3, but orders for both, all 4.
constexpr const char* kScenario = R"({
  "managed_accounts": ["DU7654321", "DU1234567"],
  "positions": [
    {"account": "DU1234567", "conId": 265598, "symbol": "AAPL", "position": 100, "avgCost": "178.4215"},
    {"account": "DU7654321", "conId": 272093, "symbol": "MSFT", "position": 5, "avgCost": 400},
    {"account": "DU1234567", "conId": 76792991, "symbol": "TSLA", "position": -10, "avgCost": "248.9012"}
  ],
  "open_orders": [
    {"orderId": 101, "account": "DU1234567", "symbol": "AMD", "action": "BUY", "orderType": "LMT",
     "totalQuantity": 50, "lmtPrice": 142.5, "tif": "GTC", "status": "Submitted"},
    {"orderId": 102, "account": "DU1234567", "symbol": "AAPL", "action": "SELL", "orderType": "LMT",
     "totalQuantity": 20, "lmtPrice": 195, "status": "PreSubmitted"},
    {"orderId": 103, "account": "DU1234567", "symbol": "KO", "action": "BUY", "orderType": "STP",
     "totalQuantity": 10, "auxPrice": 58.5, "tif": "GTC", "status": "Submitted"},
    {"orderId": 104, "account": "DU7654321", "symbol": "MSFT", "action": "SSHORT", "orderType": "MKT",
     "totalQuantity": 1, "status": "PreSubmitted"}
  ],
  "account_summary": {
    "DU7654321": {"rows": [{"tag": "NetLiquidation", "value": "1.00", "currency": "USD"}]},
    "DU1234567": {
      "rows": [{"tag": "AccountType", "value": "INDIVIDUAL", "currency": ""},
               {"tag": "NetLiquidation", "value": "150443.61", "currency": "USD"},
               {"tag": "TotalCashValue", "value": "106343.12", "currency": "USD"},
               {"tag": "EquityWithLoanValue", "value": "150443.61", "currency": "USD"},
               {"tag": "InitMarginReq", "value": "13369.42", "currency": "USD"},
               {"tag": "AvailableFunds", "value": "137074.19", "currency": "USD"}],
      "ledger": [{"tag": "UnrealizedPnL", "value": "1874.33", "currency": "BASE"}]
    }
  },
  "pnl": {"accounts": {"DU1234567": [{"daily": 842.17, "unrealized": 1874.33, "realized": 312.4}]}}
})";

// Each test gets its own simulator and temporary directory. A test writes a config that points at
// the simulator's port, runs the real program on it and compares the exit status and the output
// streams.
class IbkrEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = testsupport::TwsSim::start(kScenario);
    // A fatal failure here keeps the test body from running, so the helpers can use the simulator
    // without checking it.
    ASSERT_TRUE(sim);
  }

  // Both arguments are pasted in as raw TOML lines, so they must bring their own keys and quotes.
  // They may span several lines, and an empty string leaves that part of the section blank.
  std::string config(const std::string& broker_extra, const std::string& account) {
    return dir
        .write("config.toml",
               fmt::format("[broker]\nbroker_type = \"ibkr\"\nbase_url = \"https://ibkr.example\"\n"
                           "{}\n[account]\n{}\n",
                           broker_extra, account))
        .string();
  }

  // Reads the port from the running simulator, so it must be called before the simulator is reset.
  // Passing an empty account leaves the id out of the config.
  std::string sim_config(const std::string& account = "id = \"DU1234567\"") {
    return config(fmt::format("gateway_address = \"127.0.0.1:{}\"", sim->port()), account);
  }

  // The first line names base_url, although the connection itself goes to gateway_address. The
  // client id 2001 is the default, as these configs set none.
  std::string connected_lines() const {
    return fmt::format(
        "Connecting to https://ibkr.example...\n"
        "[ibkr] connecting to 127.0.0.1:{} with client_id=2001\n"
        "[ibkr] connected successfully (server_version=176)\n",
        sim->port());
  }

  RunResult run(const std::string& config_path, const std::string& subcommand) {
    ProcessOptions options;
    options.timeout = std::chrono::seconds(30);
    auto result = run_program(cli_path(), {"-c", config_path, subcommand}, options);
    EXPECT_TRUE(result.ok()) << result.error().display();
    // This helper returns a value, so it cannot use a fatal assertion. If the program could not be
    // run, the failure is recorded above and an empty result lets the caller continue without
    // reading a missing one.
    return result.ok() ? *result : RunResult{};
  }

  TempDir dir;
  std::unique_ptr<testsupport::TwsSim> sim;
};

// The type reads Paper although the scenario's AccountType is INDIVIDUAL. Open P&L equals both the
// ledger row and the pnl entry, 1874.33, so this test does not tell which of them supplied it.
TEST_F(IbkrEndToEnd, StatusReport) {
  const RunResult result = run(sim_config(), "status");
  EXPECT_EQ(result.exit_status, 0) << result;
  EXPECT_EQ(result.out,
            "=== Account Status ===\n"
            "Account:  DU1234567 (DU1234567)\n"
            "Type:     Paper\n"
            "Currency: USD\n"
            "\n"
            "--- Metrics ---\n"
            "Equity:             150443.61\n"
            "Cash Balance:       106343.12\n"
            "Available Funds:    137074.19\n"
            "Open P&L:             1874.33\n"
            "Initial Margin:      13369.42\n"
            "\n"
            "Positions: 2\n"
            "Orders:    4\n");
  EXPECT_EQ(result.err, connected_lines());
}

// Cost is the quantity without its sign times the average cost: 100 x 178.4215 = 17842.15 and 10 x
// 248.9012 = 2489.01. The last column is the average cost per share rounded to cents, so the short
// TSLA position keeps a negative quantity but positive costs.
TEST_F(IbkrEndToEnd, PositionsReport) {
  const RunResult result = run(sim_config(), "positions");
  EXPECT_EQ(result.exit_status, 0) << result;
  EXPECT_EQ(result.out,
            "Symbol          Qty         Cost   Cost Basis\n"
            "----------------------------------------------\n"
            "AAPL          100.0     17842.15       178.42\n"
            "TSLA          -10.0      2489.01       248.90\n");
  EXPECT_EQ(result.err, connected_lines());
}

// Submitted shows as WORKING and PreSubmitted as PENDING, and the SSHORT order appears as a plain
// SELL. The single price column shows the stop price 58.50 for KO, and 0.00 for the market order,
// which has no price at all.
TEST_F(IbkrEndToEnd, OrdersReport) {
  const RunResult result = run(sim_config(), "orders");
  EXPECT_EQ(result.exit_status, 0) << result;
  // IBKR orders carry no legs: the order's own quantity and limit price show
  // (a stop or market order has no limit price).
  EXPECT_EQ(result.out,
            "Symbol       Side     Type      Qty      Price     Status\n"
            "----------------------------------------------------------\n"
            "AMD           BUY    LIMIT     50.0     142.50    WORKING\n"
            "AAPL         SELL    LIMIT     20.0     195.00    PENDING\n"
            "KO            BUY     STOP     10.0      58.50    WORKING\n"
            "MSFT         SELL   MARKET      1.0       0.00    PENDING\n");
  EXPECT_EQ(result.err, connected_lines());
}

// The wide table separates the two prices: KO has 0.00 under Price and 58.50 under Stop, and a
// dash marks an order without a stop price.
TEST_F(IbkrEndToEnd, OrdersReportWideShowsTheIdsCancelTakes) {
  ProcessOptions options;
  options.timeout = std::chrono::seconds(30);
  // Called directly because the run helper passes a single subcommand and has no room for an extra
  // flag.
  auto result = run_program(cli_path(), {"-c", sim_config(), "orders", "--wide"}, options);
  ASSERT_TRUE(result.ok()) << result.error().display();
  EXPECT_EQ(result->exit_status, 0) << *result;
  EXPECT_EQ(
      result->out,
      "Id         Symbol       Side     Type      Qty   Filled      Price       Stop     Status\n"
      "-----------------------------------------------------------------------------------------\n"
      "101        AMD           BUY    LIMIT     50.0      0.0     142.50          -    WORKING\n"
      "102        AAPL         SELL    LIMIT     20.0      0.0     195.00          -    PENDING\n"
      "103        KO            BUY     STOP     10.0      0.0       0.00      58.50    WORKING\n"
      "104        MSFT         SELL   MARKET      1.0      0.0       0.00          -    PENDING\n");
  EXPECT_EQ(result->err, connected_lines());
}

// Accounts keep the order of the managed list, and the star marks the configured one, here the
// second. Lines without a star still end in a space after the type, which the exact comparison
// requires.
TEST_F(IbkrEndToEnd, AccountsReport) {
  const RunResult result = run(sim_config(), "accounts");
  EXPECT_EQ(result.exit_status, 0) << result;
  EXPECT_EQ(result.out,
            "=== Accounts ===\n"
            "  DU7654321 (DU7654321) - Paper \n"
            "  DU1234567 (DU1234567) - Paper  *\n");
  EXPECT_EQ(result.err, connected_lines());
}

// The star moves to DU7654321, the first entry in managed_accounts, once the config names no id.
TEST_F(IbkrEndToEnd, WithoutAccountIdTheFirstManagedAccountIsUsed) {
  const RunResult result = run(sim_config(""), "accounts");
  EXPECT_EQ(result.exit_status, 0) << result;
  EXPECT_EQ(result.out,
            "=== Accounts ===\n"
            "  DU7654321 (DU7654321) - Paper  *\n"
            "  DU1234567 (DU1234567) - Paper \n");
}

TEST_F(IbkrEndToEnd, RefusedGatewayPrintsTheHint) {
  // A port that tws-sim held and gave up: nothing listens there.
  const std::uint16_t port = sim->port();
  sim.reset();
  // Setting client_id to 31 also shows that a configured id replaces the default 2001, both in the
  // trace and in the error text.
  const RunResult result =
      run(config(fmt::format("gateway_address = \"127.0.0.1:{}\"\nclient_id = 31", port), ""),
          "status");
  EXPECT_EQ(result.exit_status, 1) << result;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(
      result.err,
      fmt::format(
          "Connecting to https://ibkr.example...\n"
          "[ibkr] connecting to 127.0.0.1:{0} with client_id=31\n"
          "Connection failed: config error: Failed to connect to TWS/Gateway at 127.0.0.1:{0} "
          "(client_id=31): connect to 127.0.0.1:{0} failed: Connection refused \u2014 is "
          "TWS/Gateway running and accepting API connections?\n",
          port));
}

TEST_F(IbkrEndToEnd, DefaultGatewayAddressAndClientId) {
  // Whatever answers on 127.0.0.1:4002 (usually nothing), the first trace
  // names the defaults.
  const RunResult result = run(config("", ""), "status");
  EXPECT_TRUE(
      result.err.starts_with("Connecting to https://ibkr.example...\n"
                             "[ibkr] connecting to 127.0.0.1:4002 with client_id=2001\n"))
      << result;
  // The outcome of the connection is left open, but the program must finish within the 30 seconds
  // that run allows.
  EXPECT_FALSE(result.timed_out);
}

}  // namespace
}  // namespace vexmoor::testsupport
