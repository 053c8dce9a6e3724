// tws-sim: a fake TWS / IB Gateway on 127.0.0.1 for tests and demos.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "tws_sim/scenario.hpp"
#include "tws_sim/server.hpp"

// NOLINTNEXTLINE(bugprone-exception-escape): a test tool; an unexpected exception ends it loudly, which the test reports
int main(int argc, char** argv) {
  using namespace vexmoor::tws_sim;

  CLI::App app{"Fake TWS / IB Gateway on 127.0.0.1, driven by a scenario file"};
  std::string scenario_path;
  std::string log_path;
  int port = 4002;
  int server_version = 0;
  app.add_option("--scenario", scenario_path,
                 "scenario file (JSON); default: one empty paper account");
  app.add_option("--port", port, "TCP port on 127.0.0.1; 0 picks a free one")
      ->check(CLI::Range(0, 65535));
  app.add_option("--log", log_path, "request log, one JSON line per received request");
  app.add_option("--server-version", server_version, "overrides the scenario's server version")
      ->check(CLI::Range(kMinServerVersion, kMaxServerVersion));
  int drop_ms = -1;
  app.add_option("--drop-ms", drop_ms,
                 "how long SIGUSR1 refuses new connections after dropping all (default: the "
                 "scenario's drop_ms)")
      ->check(CLI::Range(0, 3600000));
  bool write_per_message = false;
  app.add_flag("--write-per-message", write_per_message,
               "writes one message per system call, as TWS does (default: the scenario's "
               "write_per_message)");
  CLI11_PARSE(app, argc, argv);

  auto scenario = scenario_path.empty() ? parse_scenario("{}") : load_scenario_file(scenario_path);
  if (!scenario) {
    std::cerr << "tws-sim: " << scenario.error().text() << "\n";
    return 2;
  }
  if (server_version != 0) scenario->server_version = server_version;
  if (drop_ms >= 0) scenario->drop_duration = std::chrono::milliseconds(drop_ms);
  if (write_per_message) scenario->write_per_message = true;

  // A reader that goes away must not kill the gateway through SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  ServerOptions options;
  options.port = static_cast<std::uint16_t>(port);
  options.log_path = log_path;
  options.stop_on_signals = true;
  options.stop_on_stdin_close = true;
  options.drop_on_sigusr1 = true;
  options.step_on_sigusr2 = true;
  auto server = Server::create(std::move(*scenario), options);
  if (!server) {
    std::cerr << "tws-sim: " << server.error().text() << "\n";
    return 1;
  }
  std::printf("%u\n", static_cast<unsigned>((*server)->port()));
  std::fflush(stdout);
  (*server)->run();
  return 0;
}
