// The built vexmoor-cli against dxtrade-sim playing a platform as real ones
// report (sim/scenarios/dxtrade-real.json): symbols named only by instrument
// ids, instruments after the positions, the platform's metric keys and
// per-position P&L, the rejection reason in the order; and a bot protection
// refusing the login. What the platform received comes from its request log.
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vexmoor/testsupport/process.hpp"
#include "vexmoor/testsupport/server_process.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"

namespace vexmoor::testsupport {
namespace {

using Json = nlohmann::json;

Json real_scenario() {
  std::ifstream file(source_path("sim/scenarios/dxtrade-real.json"));
  return Json::parse(file, nullptr, false);
}

class DxTradeRealShapes : public ::testing::Test {
 protected:
  void start(const Json& scenario) {
    ASSERT_TRUE(scenario.is_object());
    const auto path = dir_.write("scenario.json", scenario.dump());
    auto sim = ServerProcess::start(
        build_path("sim/dxtrade/dxtrade-sim"),
        {"--scenario", path.string(), "--port", "0", "--log", log_path().string()});
    ASSERT_TRUE(sim.ok()) << sim.error().display();
    sim_.emplace(std::move(*sim));
    config_ = dir_.write("config.toml", fmt::format("[broker]\nbase_url = \"http://127.0.0.1:{}\"\n"
                                                    "username = \"demo\"\npassword = \"demo\"\n{}",
                                                    sim_->port(), broker_extra_))
                  .string();
    // A file holding a password is private.
    std::filesystem::permissions(
        config_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }

  RunResult run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-c", config_});
    ProcessOptions options;
    options.timeout = std::chrono::seconds(90);
    auto result = run_program(cli_path(), args, options);
    EXPECT_TRUE(result.ok()) << result.error().display();
    return result.ok() ? *result : RunResult{};
  }

  std::filesystem::path log_path() const { return dir_ / "requests.jsonl"; }

  // The HTTP requests received on a target starting with `path`.
  std::vector<Json> received(const std::string& path) const {
    std::vector<Json> found;
    std::istringstream lines(read_file(log_path()).value_or(""));
    for (std::string line; std::getline(lines, line);) {
      const Json entry = Json::parse(line, nullptr, false);
      if (entry.is_object() && entry.value("kind", "") == "http" &&
          entry.value("target", "").starts_with(path)) {
        found.push_back(entry);
      }
    }
    return found;
  }

  TempDir dir_;
  std::optional<ServerProcess> sim_;
  std::string broker_extra_;
  std::string config_;
};

TEST_F(DxTradeRealShapes, ReportsNameEverySymbol) {
  start(real_scenario());
  const RunResult positions = run({"positions"});
  EXPECT_EQ(positions.exit_status, 0) << positions;
  EXPECT_EQ(positions.out,
            "Symbol          Qty         Cost   Cost Basis\n"
            "----------------------------------------------\n"
            "EUR/USD     10000.0     10850.00         1.08\n"
            "AAPL           10.0      1872.00       187.20\n");

  const RunResult orders = run({"orders"});
  EXPECT_EQ(orders.exit_status, 0) << orders;
  EXPECT_EQ(orders.out,
            "Symbol       Side     Type      Qty      Price     Status\n"
            "----------------------------------------------------------\n"
            "MSFT          BUY    LIMIT      5.0     400.00    WORKING\n");
}

// The text report keeps its layout; the platform's own keys show in JSON,
// beside the positions' P&L the stream sent during the connect.
TEST_F(DxTradeRealShapes, StatusAndPositionsAsJson) {
  broker_extra_ = "vendor = \"acme-prop\"\n";
  start(real_scenario());
  const RunResult status = run({"status"});
  EXPECT_EQ(status.exit_status, 0) << status;
  EXPECT_EQ(status.out,
            "=== Account Status ===\n"
            "Account:  20417 (PROP-20417)\n"
            "Type:     Paper\n"
            "Currency: USD\n"
            "\n"
            "--- Metrics ---\n"
            "Equity:              25180.40\n"
            "Available Funds:     23010.20\n"
            "Open P&L:              180.40\n"
            "\n"
            "Positions: 2\n"
            "Orders:    1\n");

  const RunResult status_json = run({"status", "--json"});
  EXPECT_EQ(status_json.exit_status, 0) << status_json;
  const Json document = Json::parse(status_json.out, nullptr, false);
  EXPECT_EQ(document["metrics"],
            Json::parse(R"({"availableFunds":23010.2,"openPl":180.4,"equity":25180.4,
      "cashBalance":25000.0,"availableBalance":23010.2,"riskLevel":0.0862,"marginCallLevel":50.0})"));

  const RunResult positions = run({"positions", "--json"});
  EXPECT_EQ(positions.exit_status, 0) << positions;
  const Json list = Json::parse(positions.out, nullptr, false);
  ASSERT_TRUE(list.is_array()) << positions;
  ASSERT_EQ(list.size(), 2u);
  for (const Json& position : list) {
    EXPECT_TRUE(position.contains("symbol")) << position;
    EXPECT_TRUE(position["openPl"].is_number()) << position;
  }

  // Every login carried the firm's platform name.
  const auto logins = received("/api/auth/login");
  ASSERT_EQ(logins.size(), 3u);
  for (const Json& login : logins) {
    EXPECT_EQ(login["body"], R"({"password":"demo","username":"demo","vendor":"acme-prop"})");
  }
}

TEST_F(DxTradeRealShapes, OrderOutcomesWithThePlatformsReason) {
  start(real_scenario());
  const RunResult rejected = run({"buy", "TSLA", "3", "--yes"});
  EXPECT_EQ(rejected.exit_status, 1) << rejected;
  EXPECT_EQ(rejected.out, "Order 700001 REJECTED: Not enough margin\n");

  const RunResult filled = run({"buy", "AAPL", "2", "--yes"});
  EXPECT_EQ(filled.exit_status, 0) << filled;
  EXPECT_EQ(filled.out, "Order 700002 FILLED\n");

  const auto sent = received("/api/orders/single");
  ASSERT_EQ(sent.size(), 2u);
  const Json body = Json::parse(sent[1]["body"].get<std::string>());
  EXPECT_EQ(body["legs"][0]["instrumentId"], 5101);
  EXPECT_EQ(body["orderType"], "MARKET");
}

TEST_F(DxTradeRealShapes, BotProtectionRefusalIsOneLine) {
  Json scenario = real_scenario();
  scenario["overrides"] = {
      {"login",
       {{"status", 403},
        {"headers", Json::array({Json::array({"cf-mitigated", "challenge"})})},
        {"content_type", "text/html; charset=UTF-8"},
        {"body",
         "<!DOCTYPE html>\n<html lang=\"en-US\"><head><title>Just a moment...</title></head>\n"
         "<body><noscript>Enable JavaScript and cookies to continue</noscript></body></html>\n"}}}};
  start(scenario);
  const RunResult status = run({"status"});
  EXPECT_EQ(status.exit_status, 1) << status;
  EXPECT_EQ(status.out, "");
  // After the configuration's own line (the login moved to the store).
  EXPECT_TRUE(
      status.err.starts_with("[config] moved the login into the credential store; rewrote "))
      << status;
  EXPECT_TRUE(status.err.ends_with(fmt::format(
      " without it (its comments could not be kept)\n"
      "Connecting to http://127.0.0.1:{}...\n"
      "Connection failed: login failed: The platform's bot protection refused this client "
      "(HTTP 403 at login); log in once in a browser from this machine, or ask the firm for "
      "API access\n",
      sim_->port())))
      << status;
  EXPECT_TRUE(received("/api/accounts").empty());
}

}  // namespace
}  // namespace vexmoor::testsupport
