#include "dxtrade_session_sim.hpp"

#include <sstream>

#include "vexmoor/testsupport/process.hpp"

namespace vexmoor::dxtrade::testing {

using namespace std::chrono_literals;

SimPlatform::SimPlatform(const nlohmann::json& scenario) {
  const auto scenario_path = dir_.write("scenario.json", scenario.dump());
  testsupport::ProcessOptions options;
  options.timeout = 10s;
  auto started =
      testsupport::ServerProcess::start(testsupport::build_path("sim/dxtrade/dxtrade-sim"),
                                        {"--scenario", scenario_path.string(), "--port", "0",
                                         "--log", (dir_ / "requests.jsonl").string()},
                                        options);
  if (started) {
    process_.emplace(std::move(*started));
  } else {
    error_ = started.error().display();
  }
}

std::string SimPlatform::base_url() const {
  return "http://127.0.0.1:" + std::to_string(process_ ? process_->port() : 0);
}

std::vector<nlohmann::json> SimPlatform::log() const {
  std::vector<nlohmann::json> entries;
  std::istringstream lines(testsupport::read_file(dir_ / "requests.jsonl").value_or(""));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) entries.push_back(nlohmann::json::parse(line));
  }
  return entries;
}

std::vector<nlohmann::json> SimPlatform::requests(std::string_view prefix) const {
  std::vector<nlohmann::json> found;
  for (auto& entry : log()) {
    if (entry.value("kind", "") == "http" && entry.value("target", "").starts_with(prefix)) {
      found.push_back(std::move(entry));
    }
  }
  return found;
}

int SimPlatform::stream_upgrades() const {
  int count = 0;
  for (const auto& entry : log()) {
    if (entry.value("kind", "") == "ws_upgrade" && entry.value("status", 0) == 101) ++count;
  }
  return count;
}

std::vector<std::string> header_lines(const nlohmann::json& request) {
  std::vector<std::string> lines;
  for (const auto& pair : request.at("headers")) {
    lines.push_back(pair.at(0).get<std::string>() + ": " + pair.at(1).get<std::string>());
  }
  return lines;
}

std::optional<std::string> header(const nlohmann::json& request, std::string_view name) {
  for (const auto& pair : request.at("headers")) {
    if (pair.at(0).get<std::string>() == name) return pair.at(1).get<std::string>();
  }
  return std::nullopt;
}

ConnectOptions quick_options(const CredentialStore& credentials) {
  ConnectOptions options;
  options.switch_wait = 10ms;
  options.stream_timings.handshake_read_timeout = 300ms;
  options.stream_timings.initial_window = 3s;
  options.stream_timings.follow_up_window = 200ms;
  options.stream_timings.reader_read_timeout = 500ms;
  options.credentials = &credentials;
  return options;
}

fakes::MemoryCredentialStore demo_credentials() {
  fakes::MemoryCredentialStore store;
  store.secrets = {{"username", "demo"}, {"password", "demo"}};
  return store;
}

Config sim_config(const std::string& base_url, std::optional<std::string> account_id,
                  bool allow_live) {
  Config config;
  config.broker.base_url = base_url;
  config.account.id = std::move(account_id);
  config.account.allow_live = allow_live;
  return config;
}

}  // namespace vexmoor::dxtrade::testing
