// Test helpers for dxtrade-sim: runs the real binary on 127.0.0.1, talks to it
// with curl, reads its request log.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "vexmoor/testsupport/server_process.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"

namespace dxsim_test {

using Json = nlohmann::json;

using vexmoor::testsupport::TempDir;

// A running dxtrade-sim. Its standard input is a pipe held here: closing it
// (or the destructor) stops the simulator.
class SimProcess {
 public:
  // Writes `scenario` to a file, starts the simulator with it plus `extra_args`
  // and waits for the port line. Fails the current test when it cannot.
  explicit SimProcess(const Json& scenario, std::vector<std::string> extra_args = {});
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  bool started() const { return port_ != 0; }
  unsigned short port() const { return port_; }
  std::string base_url(const std::string& base_path = "") const;
  const TempDir& dir() const { return dir_; }

  // Every line of the request log so far.
  std::vector<Json> log() const;

  void close_stdin();
  void signal(int signal_number);
  // Exit status after the process ended within `timeout`; nothing otherwise.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);

 private:
  TempDir dir_;
  std::optional<vexmoor::testsupport::ServerProcess> server_;
  unsigned short port_ = 0;
  std::optional<int> exit_status_;
};

// Runs a program (argv[0]) with arguments; returns its exit status (-1 when
// it cannot start or a signal ended it) and standard output.
struct ProgramResult {
  int status = -1;
  std::string out;
};
ProgramResult run_program(const std::vector<std::string>& argv);

struct HttpResult {
  int status = 0;
  std::string headers;  // the last header block, as received
  std::string body;
  // Values of every header of that name in the last block (case-insensitive).
  std::vector<std::string> header_values(const std::string& name) const;
};

// curl (the command-line tool) with `args` before the URL; always quiet,
// with a 10 s limit, on 127.0.0.1 only.
HttpResult curl(const TempDir& dir, const std::string& url,
                const std::vector<std::string>& args = {});

// A logged-in web session made the way a browser does it.
struct WebSession {
  std::string cookie;  // "JSESSIONID=..."
  std::string csrf_token;
};
WebSession log_in(const SimProcess& sim, const std::string& base_path = "",
                  const std::string& user = "demo", const std::string& password = "demo");

// curl arguments that send the session's cookie, CSRF token and a JSON body.
std::vector<std::string> api_args(const WebSession& session, const std::string& method,
                                  const std::optional<std::string>& json_body = std::nullopt);

}  // namespace dxsim_test
