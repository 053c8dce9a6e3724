#include "dxtrade_sim_process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace dxsim_test {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<char*> c_args(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

bool iequals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dxsim-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& text) const {
  std::ofstream(file(name), std::ios::binary) << text;
}

SimProcess::SimProcess(const Json& scenario, std::vector<std::string> extra_args) {
  dir_.write("scenario.json", scenario.dump());
  std::vector<std::string> argv = {DXTRADE_SIM_BINARY, "--scenario", dir_.file("scenario.json"), "--port", "0",
                                   "--log", dir_.file("requests.jsonl")};
  argv.insert(argv.end(), extra_args.begin(), extra_args.end());

  int in_pipe[2];
  int out_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  auto args = c_args(argv);
  const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  close(out_pipe[1]);
  stdin_fd_ = in_pipe[1];
  stdout_fd_ = out_pipe[0];
  if (rc != 0) {
    pid_ = -1;
    ADD_FAILURE() << "cannot start " << argv[0];
    return;
  }

  // The first line of standard output is the port; allow for a slow machine.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{stdout_fd_, POLLIN, 0};
    if (poll(&fd, 1, 100) <= 0) continue;
    char buffer[64];
    const ssize_t n = read(stdout_fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  const int port = std::atoi(line.c_str());
  if (line.find('\n') == std::string::npos || port <= 0 || port > 65535) {
    ADD_FAILURE() << "no port line from the simulator, got: " << line;
    return;
  }
  port_ = static_cast<unsigned short>(port);
}

SimProcess::~SimProcess() {
  close_stdin();
  if (pid_ > 0 && !exit_status_) {
    if (!wait_exit(std::chrono::seconds(10))) {
      ADD_FAILURE() << "the simulator did not stop when its standard input closed";
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    } else {
      EXPECT_EQ(*exit_status_, 0) << "the simulator ended with a failure";
    }
  }
  if (stdout_fd_ >= 0) close(stdout_fd_);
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
  if (stdin_fd_ >= 0) close(stdin_fd_);
  stdin_fd_ = -1;
}

void SimProcess::signal(int signal_number) {
  if (pid_ > 0) kill(pid_, signal_number);
}

std::optional<int> SimProcess::wait_exit(std::chrono::milliseconds timeout) {
  if (exit_status_ || pid_ <= 0) return exit_status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_status_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

ProgramResult run_program(const std::vector<std::string>& argv) {
  ProgramResult result;
  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  auto args = c_args(argv);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    return result;
  }
  char buffer[4096];
  ssize_t n;
  while ((n = read(out_pipe[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<std::size_t>(n));
  close(out_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
  std::vector<std::string> argv = {"curl", "-sS", "--max-time", "10", "--noproxy", "*", "-D", header_file,
                                   "-o", body_file, "-w", "%{http_code}"};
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
  const HttpResult login = curl(sim.dir(), sim.base_url(base_path) + "/api/auth/login",
                                {"-X", "POST", "-H", "Cookie: " + session.cookie, "-H",
                                 "Content-Type: application/json; charset=UTF-8", "--data-binary", body.dump()});
  EXPECT_EQ(login.status, 200);
  return session;
}

std::vector<std::string> api_args(const WebSession& session, const std::string& method,
                                  const std::optional<std::string>& json_body) {
  std::vector<std::string> args = {"-X", method, "-H", "Cookie: " + session.cookie, "-H",
                                   "X-CSRF-Token: " + session.csrf_token};
  if (json_body) {
    args.insert(args.end(), {"-H", "Content-Type: application/json; charset=UTF-8", "--data-binary", *json_body});
  }
  return args;
}

}  // namespace dxsim_test
