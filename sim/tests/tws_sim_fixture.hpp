// Runs the simulated gateway in-process on its own thread for one test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tws_sim/scenario.hpp"
#include "tws_sim/server.hpp"
#include "tws_test_client.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"

namespace tws_test {

class TwsSimFixture : public ::testing::Test {
 protected:
  void start_gateway(const std::string& scenario_json) {
    auto scenario = vexmoor::tws_sim::parse_scenario(scenario_json);
    ASSERT_TRUE(scenario) << scenario.error().text();
    log_path_ = dir_.file("requests.jsonl");
    vexmoor::tws_sim::ServerOptions options;
    options.log_path = log_path_;
    auto server = vexmoor::tws_sim::Server::create(std::move(*scenario), options);
    ASSERT_TRUE(server) << server.error().text();
    server_ = std::move(*server);
    thread_ = std::thread([this] { server_->run(); });
  }

  void stop_gateway() {
    if (!server_) return;
    server_->stop();
    thread_.join();
    server_.reset();
  }

  void TearDown() override { stop_gateway(); }

  std::uint16_t port() const { return server_->port(); }
  void drop_connections(std::chrono::milliseconds refuse_for) {
    server_->drop_connections(refuse_for);
  }
  void advance_quotes() { server_->advance_quotes(); }

  std::vector<nlohmann::json> request_log() const {
    std::vector<nlohmann::json> lines;
    for (const auto& line : read_lines(log_path_)) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }

 private:
  std::unique_ptr<vexmoor::tws_sim::Server> server_;
  std::thread thread_;
  vexmoor::testsupport::TempDir dir_;  // the request log's
  std::string log_path_;
};

inline std::vector<std::string> ids_of(const std::vector<Frame>& frames) {
  std::vector<std::string> ids;
  for (const auto& frame : frames) ids.push_back(frame.empty() ? "" : frame.front());
  return ids;
}

}  // namespace tws_test
