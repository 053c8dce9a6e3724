// A fake TWS / IB Gateway on 127.0.0.1, driven by a scenario, for tests of a
// TWS API client. It runs its I/O on the thread that calls run().
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vexmoor/error.hpp"

namespace vexmoor::tws_sim {

struct Scenario;

struct ServerOptions {
  std::uint16_t port = 0;            // 0: an ephemeral port
  std::string log_path;              // request log (JSON lines); empty: none
  bool stop_on_signals = false;      // SIGTERM and SIGINT stop the server
  bool stop_on_stdin_close = false;  // end of standard input stops the server
  bool drop_on_sigusr1 = false;      // SIGUSR1 drops every connection (drop_connections)
  bool step_on_sigusr2 = false;      // SIGUSR2 moves the quotes along their paths (advance_quotes)
};

class Server {
 public:
  // Binds the listener and opens the request log; nothing runs until run().
  static Result<std::unique_ptr<Server>> create(Scenario scenario, const ServerOptions& options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const;
  // Serves until stop(), a stopping signal or the end of standard input.
  void run();
  // Safe from any thread; closes every connection and makes run() return.
  void stop();
  // Safe from any thread: closes every connection at once, and for `refuse_for`
  // (the scenario's drop_ms when absent) closes new ones as soon as they are
  // accepted; then serves as before. The order book and positions stay.
  void drop_connections(std::optional<std::chrono::milliseconds> refuse_for = std::nullopt);
  // Safe from any thread: moves every market-data quote with a path to its
  // next point, sends the new prices to every stream and lets working orders
  // (stops, trailing stops, a bracket's take-profit) meet them.
  void advance_quotes();

 private:
  struct Impl;
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vexmoor::tws_sim
