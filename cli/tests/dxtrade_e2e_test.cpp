// The built vexmoor-cli against dxtrade-sim and the real keyring: the login
// moved from the file into the keyring, the reports, and connect failures,
// compared byte for byte. Each run waits for the stream and the platform's
// 2-s account switch, so the runs are few.
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vexmoor/testsupport/process.hpp"
#include "vexmoor/testsupport/server_process.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"

namespace vexmoor {
namespace {

using namespace std::chrono_literals;
using testsupport::RunResult;
using testsupport::TempDir;
using Json = nlohmann::json;

Json account(int id, bool paper) {
  return {{"id", id},
          {"accountCode", "E2E-" + std::to_string(id)},
          {"paperMoney", paper},
          {"currency", "USD"},
          {"tradeAssetTypes", {"FX"}},
          {"metrics",
           {{"equity", 50250.5},
            {"cashWithoutLoan", 50000.0},
            {"availableFunds", 41000.25},
            {"openPl", 250.5},
            {"initialMargin", 9000.0}}},
          {"positions",
           {{{"accountId", std::to_string(id)},
             {"positionKey", {{"instrumentId", 3438}, {"positionCode", "POS-1"}}},
             {"quantity", 1000},
             {"symbol", "EUR/USD"}}}}};
}

// The first read window ends only when a read returns, so a quiet stream
// would hold each run for the whole read time-out: keep it talking with
// messages of a type the client ignores.
Json chatty_stream() {
  Json timeline = Json::array();
  for (int i = 0; i < 40; ++i) {
    timeline.push_back(
        {{"delay_ms", 250}, {"message", {{"type", "E2E_TICK"}, {"body", Json::object()}}}});
  }
  return {{"timeline", timeline}};
}

class DxTradeCli : public ::testing::Test {
 protected:
  void start(Json scenario) {
    scenario["stream"] = chatty_stream();
    const auto path = dir_.write("scenario.json", scenario.dump());
    auto sim = testsupport::ServerProcess::start(
        testsupport::build_path("sim/dxtrade/dxtrade-sim"),
        {"--scenario", path.string(), "--port", "0", "--log", request_log().string()});
    ASSERT_TRUE(sim.ok()) << sim.error().display();
    sim_.emplace(std::move(*sim));
    base_url_ = "http://127.0.0.1:" + std::to_string(sim_->port());
  }

  // Private, as a file that may hold a password should be.
  std::string write_config(const std::string& extra) const {
    const auto path =
        dir_.write("config.toml", "[broker]\nbase_url = \"" + base_url_ + "\"\n" + extra);
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return path.string();
  }

  std::filesystem::path request_log() const { return dir_ / "requests.jsonl"; }

  // The login bodies the platform received, in order.
  std::vector<Json> login_bodies() const {
    std::vector<Json> bodies;
    const auto log = testsupport::read_file(request_log());
    if (!log) return bodies;
    std::istringstream lines(*log);
    for (std::string line; std::getline(lines, line);) {
      const Json entry = Json::parse(line);
      if (entry.value("target", "") == "/api/auth/login")
        bodies.push_back(Json::parse(entry.value("body", "")));
    }
    return bodies;
  }

  static RunResult run(const std::vector<std::string>& args,
                       const testsupport::ProcessOptions& options = {}) {
    auto result = testsupport::run_program(testsupport::cli_path(), args, options);
    EXPECT_TRUE(result.ok()) << result.error().display();
    return result.ok() ? *result : RunResult{};
  }

  static RunResult run_secret_tool(const char* user, const testsupport::ProcessOptions& options) {
    auto result = testsupport::run_program("secret-tool",
                                           {"store", "--label", std::string("vexmoor ") + user,
                                            "service", "vexmoor", "username", user},
                                           options);
    EXPECT_TRUE(result.ok()) << result.error().display();
    return result.ok() ? *result : RunResult{};
  }

  static void clear_keyring() {
    for (const char* user : {"username", "password"}) {
      (void)testsupport::run_program("secret-tool",
                                     {"clear", "service", "vexmoor", "username", user});
    }
  }

  TempDir dir_;
  std::optional<testsupport::ServerProcess> sim_;
  std::string base_url_;
};

TEST_F(DxTradeCli, MovesTheLoginIntoTheKeyringAndReports) {
  clear_keyring();
  start({{"accounts", {account(1001, true), account(1002, true)}}, {"quote_interval_ms", 0}});
  const std::string config = write_config("username = \"demo\"\npassword = \"demo\"\n");
  const std::string progress = "Connecting to " + base_url_ + "...\n";

  const RunResult status = run({"-c", config, "status"});
  EXPECT_EQ(status.exit_status, 0) << status;
  EXPECT_EQ(status.err, "[config] moved the login into the credential store; rewrote " + config +
                            " without it (its comments could not be kept)\n" + progress);
  EXPECT_EQ(status.out,
            "=== Account Status ===\n"
            "Account:  1001 (E2E-1001)\n"
            "Type:     Paper\n"
            "Currency: USD\n"
            "\n"
            "--- Metrics ---\n"
            "Equity:              50250.50\n"
            "Cash Balance:        50000.00\n"
            "Available Funds:     41000.25\n"
            "Open P&L:              250.50\n"
            "Initial Margin:       9000.00\n"
            "\n"
            "Positions: 1\n"
            "Orders:    0\n");
  const auto rewritten = testsupport::read_file(config);
  ASSERT_TRUE(rewritten);
  EXPECT_EQ(rewritten->find("username"), std::string::npos) << *rewritten;

  // From the keyring alone now.
  const RunResult accounts = run({"-c", config, "accounts"});
  EXPECT_EQ(accounts.exit_status, 0) << accounts;
  EXPECT_EQ(accounts.out,
            "=== Accounts ===\n"
            "  1001 (E2E-1001) - Paper FX *\n"
            "  1002 (E2E-1002) - Paper FX\n");
  clear_keyring();
}

TEST_F(DxTradeCli, ConnectFailuresEndWithStatusOne) {
  clear_keyring();
  start({{"accounts", {account(2001, false)}}, {"quote_interval_ms", 0}});
  const std::string progress = "Connecting to " + base_url_ + "...\n";

  const RunResult no_login = run({"-c", write_config(""), "status"});
  EXPECT_EQ(no_login.exit_status, 1) << no_login;
  EXPECT_EQ(no_login.out, "");
  EXPECT_EQ(no_login.err, progress +
                              "Connection failed: config error: Failed to load username from "
                              "keyring: No matching entry found in secure storage\n");

  const std::string moving = write_config("username = \"demo\"\npassword = \"demo\"\n");
  const RunResult live = run({"-c", moving, "status"});
  EXPECT_EQ(live.exit_status, 1) << live;
  EXPECT_EQ(live.out, "");
  EXPECT_EQ(live.err, "[config] moved the login into the credential store; rewrote " + moving +
                          " without it (its comments could not be kept)\n" + progress +
                          "Connection failed: live account guard: account 2001 is not a paper "
                          "account (paperMoney=Some(false)). Set allow_live = true to trade on "
                          "live accounts.\n");
  clear_keyring();
}

// `echo demo | secret-tool store ...` stores "demo\n": the line feed is left
// out of the login, and said once for each entry.
TEST_F(DxTradeCli, ASecretStoredWithItsLineFeedIsUsedWithoutIt) {
  clear_keyring();
  start({{"accounts", {account(1001, true)}}, {"quote_interval_ms", 0}});
  const auto piped = dir_.write("echoed", "demo\n");
  testsupport::ProcessOptions from_pipe;
  from_pipe.stdin_path = piped.string();
  for (const char* user : {"username", "password"}) {
    const RunResult stored = run_secret_tool(user, from_pipe);
    ASSERT_EQ(stored.exit_status, 0) << stored;
  }
  const RunResult status = run({"-c", write_config(""), "status"});
  EXPECT_EQ(status.exit_status, 0) << status;
  const auto said = [](const std::string& user) {
    return "[config] the stored " + user +
           " ends in a line feed, which is left out; to drop this line, store it again by typing "
           "it at the "
           "prompt of secret-tool store ... username " +
           user + "\n";
  };
  EXPECT_EQ(status.err,
            "Connecting to " + base_url_ + "...\n" + said("username") + said("password"));
  const auto bodies = login_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0], Json({{"password", "demo"}, {"username", "demo"}}));
  clear_keyring();
}

// A machine without a Secret Service (no D-Bus session, as over SSH or in
// cron): the login stays in the file and that run uses it; without one in
// the file the failure names both fixes.
TEST_F(DxTradeCli, WithoutACredentialStoreTheFilesLoginServesTheRun) {
  Json scenario = {{"accounts", {account(3001, true)}}, {"quote_interval_ms", 0}};
  scenario["credentials"] = {{{"username", "file-user"}, {"password", "file-pw"}}};
  start(scenario);
  testsupport::ProcessOptions no_store;
  no_store.env = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string()},
                  {"DISPLAY", std::nullopt}};
  const std::string progress = "Connecting to " + base_url_ + "...\n";
  const std::string text = "username = \"file-user\"\npassword = \"file-pw\"\n";
  const std::string config = write_config(text);

  const RunResult status = run({"-c", config, "status"}, no_store);
  EXPECT_EQ(status.exit_status, 0) << status;
  EXPECT_EQ(status.err,
            "[config] credential store unreachable (Could not connect: No such file or directory): "
            "this run uses the login in " +
                config + ", which keeps it until a run can move it into the store\n" + progress);
  EXPECT_TRUE(status.out.starts_with("=== Account Status ===\nAccount:  3001 (E2E-3001)\n"))
      << status;
  EXPECT_EQ(testsupport::read_file(config), "[broker]\nbase_url = \"" + base_url_ + "\"\n" + text);
  ASSERT_EQ(login_bodies().size(), 1u);
  EXPECT_EQ(login_bodies()[0].value("username", ""), "file-user");
  EXPECT_EQ(login_bodies()[0].value("password", ""), "file-pw");

  const RunResult no_login = run({"-c", write_config(""), "status"}, no_store);
  EXPECT_EQ(no_login.exit_status, 1) << no_login;
  EXPECT_EQ(no_login.out, "");
  EXPECT_EQ(
      no_login.err,
      progress +
          "Connection failed: config error: Failed to load username from keyring: Could not "
          "connect: "
          "No such file or directory \u2014 no credential store could be reached: start a Secret "
          "Service (for example gnome-keyring-daemon --unlock inside dbus-run-session) or put "
          "username and password under [broker] in the configuration file\n");
  EXPECT_EQ(login_bodies().size(), 1u) << "nothing is sent without a login";
}

}  // namespace
}  // namespace vexmoor
