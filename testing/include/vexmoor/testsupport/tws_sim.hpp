// tws-sim on an ephemeral port of 127.0.0.1, with a scenario given as JSON
// text, and its request log. Stopped when the object goes away.
//
//   auto sim = TwsSim::start(R"({"accounts": [...]})");
//   ASSERT_TRUE(sim);
//   ... connect to sim->address() ...
//   EXPECT_EQ(sim->requests_named("placeOrder").size(), 1u);
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vexmoor/config.hpp"
#include "vexmoor/testsupport/server_process.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"

namespace vexmoor::testsupport {

class TwsSim {
 public:
  // Long enough for a loaded machine, short enough that a fault shows as a
  // failure and not as a hang.
  static constexpr std::chrono::milliseconds kWait = std::chrono::seconds(10);

  // Fails the current test (and returns nullptr) when the simulator does not start.
  static std::unique_ptr<TwsSim> start(const std::string& scenario_json,
                                       const std::vector<std::string>& extra_args = {});
  TwsSim(const TwsSim&) = delete;
  TwsSim& operator=(const TwsSim&) = delete;

  std::uint16_t port() const { return server_->port(); }
  std::string address() const;

  // The logged requests (the handshake line left out), in arrival order.
  std::vector<nlohmann::json> requests() const;
  std::vector<nlohmann::json> requests_named(std::string_view name) const;
  // Waits until `count` requests of that name are in the log.
  bool wait_for_requests(std::string_view name, std::size_t count = 1,
                         std::chrono::milliseconds timeout = kWait) const;

  // Moves the quotes with a path one point along it (SIGUSR2); the
  // simulator does so soon after, on its own thread.
  void advance_quotes() const;

  // A configuration for this simulator: gateway address set, no client id.
  Config config(const std::optional<std::string>& account_id = std::nullopt,
                bool allow_live = false) const;

 private:
  TwsSim() = default;
  std::unique_ptr<TempDir> dir_;
  // Holds the simulator's standard input open; tws-sim ends when it closes.
  std::unique_ptr<ServerProcess> server_;
};

}  // namespace vexmoor::testsupport
