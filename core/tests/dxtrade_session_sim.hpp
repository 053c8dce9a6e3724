// dxtrade-sim for the session tests: a scenario in a private folder, the
// simulator on a free port, and its request log.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dxtrade/connect_options.hpp"
#include "memory_credential_store.hpp"
#include "vexmoor/config.hpp"
#include "vexmoor/testsupport/server_process.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"

namespace vexmoor::dxtrade::testing {

class SimPlatform {
 public:
  explicit SimPlatform(const nlohmann::json& scenario);

  // Empty when the simulator did not start; tests then fail with error().
  bool ok() const { return process_.has_value(); }
  const std::string& error() const { return error_; }

  // "http://127.0.0.1:<port>"
  std::string base_url() const;
  std::uint16_t port() const { return process_ ? process_->port() : 0; }

  // Every line of the request log so far.
  std::vector<nlohmann::json> log() const;
  // The "http" entries whose target starts with `prefix`, in order.
  std::vector<nlohmann::json> requests(std::string_view prefix) const;
  // The number of accepted stream upgrades.
  int stream_upgrades() const;

 private:
  testsupport::TempDir dir_;
  std::optional<testsupport::ServerProcess> process_;
  std::string error_;
};

// A request's headers from the log as "Name: value" lines, in wire order.
std::vector<std::string> header_lines(const nlohmann::json& request);
// The value of the first header of that name, or std::nullopt.
std::optional<std::string> header(const nlohmann::json& request, std::string_view name);

// Short waits for tests; the platform's own values are far longer.
ConnectOptions quick_options(const CredentialStore& credentials);

// Credentials the default scenario accepts.
fakes::MemoryCredentialStore demo_credentials();

// A configuration for the simulator.
Config sim_config(const std::string& base_url, std::optional<std::string> account_id = {},
                  bool allow_live = false);

}  // namespace vexmoor::dxtrade::testing
