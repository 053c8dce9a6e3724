// dxtrade-sim: a DXtrade web platform on this machine, driven by a scenario
// file, for tests, the demo, and anyone without a broker account.
#include "options.hpp"
#include "platform.hpp"
#include "request_log.hpp"
#include "scenario.hpp"
#include "server.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

namespace {

// Standard input counts as a lifeline only when it can be closed by someone:
// a pipe, a socket or a terminal. /dev/null or a file (a background job of a
// script) would otherwise end the simulator at once.
bool stdin_is_lifeline() {
  struct stat info {};
  if (fstat(STDIN_FILENO, &info) != 0) return false;
  return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || isatty(STDIN_FILENO) == 1;
}

// Waits for standard input to reach its end (or `wake_fd` to become readable)
// and then stops the server.
void watch_stdin(dxsim::Server& server, int wake_fd) {
  char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents != 0) {
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        server.stop();
        return;
      }
    }
  }
}

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): a test tool; an unexpected exception ends it loudly, which the test reports
int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  dxsim::Options options;
  std::string error;
  if (!dxsim::parse_options(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::cerr << "dxtrade-sim: " << error << "\n" << dxsim::kUsage;
    return 2;
  }
  if (options.help) {
    std::cout << dxsim::kUsage;
    return 0;
  }

  dxsim::Scenario scenario;
  const bool loaded = options.scenario_path
                          ? dxsim::load_scenario_file(*options.scenario_path, scenario, error)
                          : dxsim::parse_scenario(dxsim::Json::object(), scenario, error);
  if (!loaded) {
    std::cerr << "dxtrade-sim: scenario: " << error << "\n";
    return 2;
  }

  if (options.drop_ms) scenario.drop_ms = *options.drop_ms;

  dxsim::RequestLog log;
  if (options.log_path && !log.open(*options.log_path, error)) {
    std::cerr << "dxtrade-sim: " << error << "\n";
    return 2;
  }

  dxsim::Platform platform(std::move(scenario), options.base_path);
  auto server = dxsim::Server::create(options.server, platform, log, error);
  if (!server) {
    std::cerr << "dxtrade-sim: " << error << "\n";
    return 1;
  }
  std::cout << server->port() << std::endl;
  std::cerr << "dxtrade-sim: serving " << (options.server.tls_certificate ? "https" : "http")
            << "://" << options.server.bind_address << ":" << server->port() << options.base_path
            << "/\n";

  int wake[2] = {-1, -1};
  std::thread watcher;
  if (stdin_is_lifeline() && pipe(wake) == 0) {
    watcher = std::thread(watch_stdin, std::ref(*server), wake[0]);
  }
  server->run();
  if (watcher.joinable()) {
    const char byte = 0;
    [[maybe_unused]] const auto written = write(wake[1], &byte, 1);
    watcher.join();
  }
  if (wake[0] >= 0) {
    close(wake[0]);
    close(wake[1]);
  }
  return 0;
}
