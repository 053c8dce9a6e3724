// A server program running in the background for the length of a test, such
// as a broker simulator. The program must print the port it listens on as
// the first line of its stdout (just the number).
//
//   auto server = ServerProcess::start(build_path("sim/dxtrade/dxtrade-sim"), {"--port", "0"});
//   ASSERT_TRUE(server.ok()) << server.error().display();
//   std::string url = fmt::format("http://127.0.0.1:{}", server->port());
//   ...  // the destructor stops it: SIGTERM, then SIGKILL after a grace time
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexmoor/error.hpp"
#include "vexmoor/testsupport/process.hpp"

namespace vexmoor::testsupport {

class ServerProcess {
 public:
  // Starts `program` with `args` and reads its first stdout line, waiting at
  // most options.timeout. Fails (and stops the program) when it cannot be
  // started, ends or stays silent before that line, or the line is not a
  // port number. The child's stderr goes to this process's stderr; its
  // stdout after the first line is collected (see output()).
  static Result<ServerProcess> start(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const ProcessOptions& options = {});

  ServerProcess(ServerProcess&&) noexcept;
  ServerProcess& operator=(ServerProcess&&) noexcept;
  ~ServerProcess();  // stop() with the default grace time

  std::uint16_t port() const;
  int pid() const;

  // Stdout after the first line, as collected so far.
  std::string output() const;

  // Sends SIGTERM, waits up to `grace` for the exit, then sends SIGKILL.
  // Returns how it ended (exit_status / signal) and its stdout after the
  // first line. Later calls return the same result.
  RunResult stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

  // Closes the write end of its standard input (held open since start when
  // options.stdin_path was empty): the simulators then end by themselves.
  void close_stdin();
  // Waits up to `timeout` for it to end by itself: the result stop() would
  // give, or std::nullopt while it still runs.
  std::optional<RunResult> wait_exit(std::chrono::milliseconds timeout);

 private:
  struct Impl;
  explicit ServerProcess(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vexmoor::testsupport
