/*
 * Runs the tws-sim program on a scenario and lets a test read back the requests it logged. start()
 * writes the scenario into a temporary directory, names a log file beside it and starts the
 * server; the request methods then parse that log afresh on each call. config() builds a broker
 * configuration that points at the running simulator.
 */
#include "vexmoor/testsupport/tws_sim.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "vexmoor/testsupport/process.hpp"

namespace vexmoor::testsupport {

std::unique_ptr<TwsSim> TwsSim::start(const std::string& scenario_json,
                                      const std::vector<std::string>& extra_args) {
  std::unique_ptr<TwsSim> sim(new TwsSim());
  sim->dir_ = std::make_unique<TempDir>();
  const auto scenario = sim->dir_->write("scenario.json", scenario_json);
  std::vector<std::string> args = {"--scenario", scenario.string(), "--log",
                                   (*sim->dir_ / "requests.jsonl").string()};
  // A port of the caller's (a gateway restarting on its address), else any.
  if (std::find(extra_args.begin(), extra_args.end(), "--port") == extra_args.end()) {
    args.insert(args.end(), {"--port", "0"});
  }
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  ProcessOptions options;
  options.timeout = kWait;
  // No stdin_path: the server's standard input is a pipe it holds open
  // (tws-sim stops at the end of its input, and would at once on /dev/null).
  auto server = ServerProcess::start(build_path("sim/tws-sim"), args, options);
  if (!server) {
    ADD_FAILURE() << "tws-sim did not start: " << server.error().display();
    return nullptr;
  }
  // The moved-from server left in the result holds no process, so its destructor stops nothing.
  sim->server_ = std::make_unique<ServerProcess>(std::move(*server));
  return sim;
}

std::string TwsSim::address() const { return "127.0.0.1:" + std::to_string(port()); }

// A signal gives no answer, so the call returns without waiting for the simulator to act on it.
void TwsSim::advance_quotes() const { ::kill(server_->pid(), SIGUSR2); }

std::vector<nlohmann::json> TwsSim::requests() const {
  std::vector<nlohmann::json> out;
  const auto text = read_file(*dir_ / "requests.jsonl");
  // No log file yet counts as no requests.
  if (!text) return out;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    // The simulator writes whole lines; a line still being written is skipped.
    auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_discarded() || parsed.value("name", "") == "handshake") continue;
    out.push_back(std::move(parsed));
  }
  return out;
}

std::vector<nlohmann::json> TwsSim::requests_named(std::string_view name) const {
  std::vector<nlohmann::json> out;
  for (auto& request : requests()) {
    if (request.value("name", "") == name) out.push_back(std::move(request));
  }
  return out;
}

// Waits for at least count requests, counted from the start of the log and not from this call. The
// log is checked before the clock, so a zero timeout still looks once.
bool TwsSim::wait_for_requests(std::string_view name, std::size_t count,
                               std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (requests_named(name).size() >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Config TwsSim::config(const std::optional<std::string>& account_id, bool allow_live) const {
  Config config;
  config.broker.broker_type = BrokerType::Ibkr;
  // The .invalid domain is reserved and never resolves, so a request to base_url cannot reach a
  // real host.
  config.broker.base_url = "https://ibkr.invalid";
  config.broker.gateway_address = address();
  config.account.id = account_id;
  config.account.allow_live = allow_live;
  return config;
}

}  // namespace vexmoor::testsupport
