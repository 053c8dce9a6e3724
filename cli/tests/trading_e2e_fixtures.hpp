// The built vexmoor-cli against a simulator, for the trading tests: the
// simulator started on a scenario, the program run with a configuration for
// it, and what the broker received (the simulator's request log).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vexmoor/testsupport/config_text.hpp"
#include "vexmoor/testsupport/process.hpp"
#include "vexmoor/testsupport/server_process.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"
#include "vexmoor/testsupport/tws_sim.hpp"

namespace vexmoor::testsupport {

// tws-sim, and the program configured for account `account_lines`.
class IbkrCliTest : public ::testing::Test {
 protected:
  void start(const std::string& scenario) {
    sim = testsupport::TwsSim::start(scenario);
    ASSERT_TRUE(sim);
    config_path = dir.write("config.toml", ibkr_config_text(sim->port()) +
                                               fmt::format("[account]\n{}\n", account_lines))
                      .string();
  }

  RunResult run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-c", config_path});
    ProcessOptions options;
    options.timeout = std::chrono::seconds(60);
    // A journal of the test's own.
    options.env = {{"XDG_STATE_HOME", (dir / "state").string()}};
    auto result = run_program(cli_path(), args, options);
    EXPECT_TRUE(result.ok()) << result.error().display();
    return result.ok() ? *result : RunResult{};
  }

  // The placeOrder requests received, as their decoded fields.
  std::vector<nlohmann::json> placed() const {
    std::vector<nlohmann::json> fields;
    for (const nlohmann::json& request : sim->requests_named("placeOrder"))
      fields.push_back(request["fields"]);
    return fields;
  }

  TempDir dir;
  std::string account_lines = "id = \"DU1234567\"";
  std::string config_path;
  std::unique_ptr<testsupport::TwsSim> sim;
};

// dxtrade-sim, and the program logged in as demo (the login moves into the
// keyring), with `account_section_` after the [broker] section.
class DxTradeCliTest : public ::testing::Test {
 protected:
  void start(const nlohmann::json& scenario_json) {
    const auto path = dir_.write("scenario.json", scenario_json.dump());
    auto sim = ServerProcess::start(
        build_path("sim/dxtrade/dxtrade-sim"),
        {"--scenario", path.string(), "--port", "0", "--log", (dir_ / "requests.jsonl").string()});
    ASSERT_TRUE(sim.ok()) << sim.error().display();
    sim_.emplace(std::move(*sim));
    base_url_ = fmt::format("http://127.0.0.1:{}", sim_->port());
    config_ =
        dir_.write("config.toml", fmt::format("[broker]\nbase_url = \"{}\"\nusername = \"demo\"\n"
                                              "password = \"demo\"\n{}",
                                              base_url_, account_section_))
            .string();
  }

  RunResult run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-c", config_});
    ProcessOptions options;
    options.timeout = std::chrono::seconds(90);
    auto result = run_program(cli_path(), args, options);
    EXPECT_TRUE(result.ok()) << result.error().display();
    return result.ok() ? *result : RunResult{};
  }

  // The HTTP requests the platform received whose target starts with `path`.
  std::vector<nlohmann::json> received(const std::string& method, const std::string& path) const {
    std::vector<nlohmann::json> found;
    const auto log = read_file(dir_ / "requests.jsonl");
    if (!log) return found;
    std::size_t start = 0;
    while (start < log->size()) {
      const std::size_t end = log->find('\n', start);
      const nlohmann::json line =
          nlohmann::json::parse(log->substr(start, end - start), nullptr, false);
      start = end == std::string::npos ? log->size() : end + 1;
      if (line.is_object() && line.value("kind", "") == "http" &&
          line.value("method", "") == method && line.value("target", "").starts_with(path)) {
        found.push_back(line);
      }
    }
    return found;
  }

  std::vector<nlohmann::json> orders_sent() const { return received("POST", "/api/orders/single"); }

  TempDir dir_;
  std::string account_section_;
  std::optional<ServerProcess> sim_;
  std::string base_url_;
  std::string config_;
};

}  // namespace vexmoor::testsupport
