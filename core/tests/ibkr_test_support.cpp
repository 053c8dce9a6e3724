#include "ibkr_test_support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <thread>

#include "vexmoor/testsupport/process.hpp"

namespace vexmoor::ibkr::test {

Diagnostics LineCollector::sink() const {
  return [state = state_](std::string_view line) {
    {
      std::lock_guard lock(state->mutex);
      state->lines.emplace_back(line);
    }
    state->changed.notify_all();
  };
}

std::vector<std::string> LineCollector::lines() const {
  std::lock_guard lock(state_->mutex);
  return state_->lines;
}

std::size_t LineCollector::count(std::string_view line) const {
  std::lock_guard lock(state_->mutex);
  return static_cast<std::size_t>(std::count(state_->lines.begin(), state_->lines.end(), line));
}

bool LineCollector::wait_for(std::string_view line, std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(std::count(state_->lines.begin(), state_->lines.end(), line)) >= count;
  });
}

std::unique_ptr<TwsSim> TwsSim::start(const std::string& scenario_json, const std::vector<std::string>& extra_args) {
  std::unique_ptr<TwsSim> sim(new TwsSim());
  sim->dir_ = std::make_unique<testsupport::TempDir>();
  const auto scenario = sim->dir_->write("scenario.json", scenario_json);
  std::vector<std::string> args = {"--scenario", scenario.string(), "--port", "0", "--log",
                                   (*sim->dir_ / "requests.jsonl").string()};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  testsupport::ProcessOptions options;
  options.timeout = kWait;
  // tws-sim stops at the end of its standard input, and reads /dev/null as
  // ended at once: give it a pipe that this process keeps open (and that
  // closes, stopping it, should this process die).
  const auto fifo = *sim->dir_ / "stdin";
  if (::mkfifo(fifo.c_str(), 0600) != 0 || (sim->stdin_writer_ = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC)) < 0) {
    ADD_FAILURE() << "cannot make a pipe for tws-sim's standard input";
    return nullptr;
  }
  options.stdin_path = fifo.string();
  auto server = testsupport::ServerProcess::start(testsupport::build_path("sim/tws-sim"), args, options);
  if (!server) {
    ADD_FAILURE() << "tws-sim did not start: " << server.error().display();
    return nullptr;
  }
  sim->server_ = std::make_unique<testsupport::ServerProcess>(std::move(*server));
  return sim;
}

TwsSim::~TwsSim() {
  server_.reset();
  if (stdin_writer_ >= 0) ::close(stdin_writer_);
}

std::string TwsSim::address() const { return "127.0.0.1:" + std::to_string(port()); }

std::vector<nlohmann::json> TwsSim::requests() const {
  std::vector<nlohmann::json> out;
  const auto text = testsupport::read_file(*dir_ / "requests.jsonl");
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

bool TwsSim::wait_for_requests(std::string_view name, std::size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (requests_named(name).size() >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

Config TwsSim::config(const std::optional<std::string>& account_id, bool allow_live) const {
  Config config;
  config.broker.broker_type = BrokerType::Ibkr;
  config.broker.base_url = "https://ibkr.invalid";
  config.broker.gateway_address = address();
  config.account.id = account_id;
  config.account.allow_live = allow_live;
  return config;
}

std::shared_ptr<tws::Client> connect_client(const TwsSim& sim) {
  static std::atomic<int> next_client_id{9000};
  auto client = tws::Client::connect(sim.address(), next_client_id++, test_options(LineCollector()).client);
  if (!client) {
    ADD_FAILURE() << "cannot connect to tws-sim: " << client.failure().text;
    return nullptr;
  }
  return *client;
}

std::shared_ptr<IbkrHandle> make_handle(const TwsSim& sim, const std::string& account_id,
                                        const LineCollector& lines) {
  return std::make_shared<IbkrHandle>(connect_client(sim), account_id, std::make_shared<std::atomic<bool>>(false),
                                      lines.sink());
}

ConnectOptions test_options(const LineCollector& lines) {
  ConnectOptions options;
  options.client.handshake_timeout = kWait;
  options.client.answer_timeout = kWait;
  options.client.cancel_timeout = kWait;
  options.client.write_timeout = kWait;
  options.timing.poll_step = 10ms;
  options.timing.poll_steps = 3;
  options.timing.order_idle_sleep = 5ms;
  options.diagnostics = lines.sink();
  return options;
}

const IbkrHandle& ibkr_handle(const BrokerSession& session) {
  return dynamic_cast<const IbkrHandle&>(*session.handle);
}

std::uint16_t unused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    ADD_FAILURE() << "cannot bind a loopback port";
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace vexmoor::ibkr::test
