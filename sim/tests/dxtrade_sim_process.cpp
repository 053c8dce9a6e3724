#include "dxtrade_sim_process.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "vexmoor/testsupport/process.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"

namespace dxsim_test {
namespace {

// The whole file, or nothing when it is not there (yet).
std::string read_file(const std::string& path) {
  return vexmoor::testsupport::read_file(path).value_or("");
}

bool iequals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

SimProcess::SimProcess(const Json& scenario, std::vector<std::string> extra_args) {
  dir_.write("scenario.json", scenario.dump());
  std::vector<std::string> args = {"--scenario", dir_.file("scenario.json"), "--port", "0",
                                   "--log",      dir_.file("requests.jsonl")};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  // The first line of standard output is the port; allow for a slow machine.
  vexmoor::testsupport::ProcessOptions options;
  options.timeout = std::chrono::seconds(30);
  auto server = vexmoor::testsupport::ServerProcess::start(DXTRADE_SIM_BINARY, args, options);
  if (!server) {
    ADD_FAILURE() << "cannot start " << DXTRADE_SIM_BINARY << ": " << server.error().display();
    return;
  }
  server_.emplace(std::move(*server));
  port_ = server_->port();
}

SimProcess::~SimProcess() {
  if (!server_) return;
  close_stdin();
  if (!exit_status_ && !wait_exit(std::chrono::seconds(10))) {
    ADD_FAILURE() << "the simulator did not stop when its standard input closed";
    server_->stop(std::chrono::milliseconds(0));
  } else {
    EXPECT_EQ(*exit_status_, 0) << "the simulator ended with a failure";
  }
}

std::string SimProcess::base_url(const std::string& base_path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + base_path;
}

std::vector<Json> SimProcess::log() const {
  std::vector<Json> lines;
  std::istringstream in(read_file(dir_.file("requests.jsonl")));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(Json::parse(line));
  }
  return lines;
}

void SimProcess::close_stdin() {
  if (server_) server_->close_stdin();
}

void SimProcess::signal(int signal_number) {
  if (server_ && !exit_status_) kill(server_->pid(), signal_number);
}

std::optional<int> SimProcess::wait_exit(std::chrono::milliseconds timeout) {
  if (exit_status_ || !server_) return exit_status_;
  const auto ended = server_->wait_exit(timeout);
  if (!ended) return std::nullopt;
  exit_status_ = ended->signal != 0 ? 128 + ended->signal : ended->exit_status;
  return exit_status_;
}

ProgramResult run_program(const std::vector<std::string>& argv) {
  ProgramResult result;
  const auto run = vexmoor::testsupport::run_program(argv.front(), {argv.begin() + 1, argv.end()});
  if (!run) return result;
  result.status = run->exit_status;
  result.out = run->out;
  return result;
}

std::vector<std::string> HttpResult::header_values(const std::string& name) const {
  std::vector<std::string> values;
  std::istringstream in(headers);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos || !iequals(line.substr(0, colon), name)) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    values.push_back(value);
  }
  return values;
}

HttpResult curl(const TempDir& dir, const std::string& url, const std::vector<std::string>& args) {
  static int counter = 0;
  const std::string id = std::to_string(++counter);
  const std::string header_file = dir.file("curl-headers-" + id);
  const std::string body_file = dir.file("curl-body-" + id);
  std::vector<std::string> argv = {"curl",      "-sS", "--max-time", "10", "--noproxy",   "*", "-D",
                                   header_file, "-o",  body_file,    "-w", "%{http_code}"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(url);
  const ProgramResult run = run_program(argv);
  HttpResult result;
  result.status = std::atoi(run.out.c_str());
  result.body = read_file(body_file);
  // With redirects followed the file holds every header block; keep the last.
  std::string headers = read_file(header_file);
  const auto last = headers.rfind("HTTP/");
  result.headers = last == std::string::npos ? headers : headers.substr(last);
  return result;
}

WebSession log_in(const SimProcess& sim, const std::string& base_path, const std::string& user,
                  const std::string& password) {
  WebSession session;
  const HttpResult page = curl(sim.dir(), sim.base_url(base_path));
  EXPECT_EQ(page.status, 200);
  const std::string marker = "name=\"csrf\" content=\"";
  const auto at = page.body.find(marker);
  if (at != std::string::npos) {
    const auto start = at + marker.size();
    session.csrf_token = page.body.substr(start, page.body.find('"', start) - start);
  }
  for (const auto& value : page.header_values("Set-Cookie")) {
    if (value.rfind("JSESSIONID=", 0) == 0) session.cookie = value.substr(0, value.find(';'));
  }
  EXPECT_FALSE(session.cookie.empty());
  const Json body = {{"password", password}, {"username", user}};
  const HttpResult login =
      curl(sim.dir(), sim.base_url(base_path) + "/api/auth/login",
           {"-X", "POST", "-H", "Cookie: " + session.cookie, "-H",
            "Content-Type: application/json; charset=UTF-8", "--data-binary", body.dump()});
  EXPECT_EQ(login.status, 200);
  return session;
}

std::vector<std::string> api_args(const WebSession& session, const std::string& method,
                                  const std::optional<std::string>& json_body) {
  std::vector<std::string> args = {
      "-X", method, "-H", "Cookie: " + session.cookie, "-H", "X-CSRF-Token: " + session.csrf_token};
  if (json_body) {
    args.insert(args.end(), {"-H", "Content-Type: application/json; charset=UTF-8", "--data-binary",
                             *json_body});
  }
  return args;
}

}  // namespace dxsim_test
