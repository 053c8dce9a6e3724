/*
 * Gives the adapter's tests both ends of a connection in one process: real clients on loopback
 * TCP, and a gateway that answers as the test scripts. The gateway accepts on its own thread,
 * reads length-prefixed frames of NUL-terminated fields, records the requests after the startup
 * one, and writes back the frames chosen for each. Test threads share its request list, connection
 * and stop flag with that thread under one mutex. Log lines are collected in the same way, so
 * tests can block until a line or request has arrived.
 */
#include "ibkr_test_support.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace vexmoor::ibkr::test {

log::Sink LineCollector::sink_into(const std::shared_ptr<State>& state) {
  // Captures the shared state by value, so a copy of the sink keeps the mutex and the lines alive
  // without the collector.
  return [state](std::string_view line) {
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

bool LineCollector::wait_for(std::string_view line, std::size_t count,
                             std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  // The predicate runs before the first wait, so lines collected earlier count too; on timeout it
  // is checked once more and its result returned.
  return state_->changed.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(std::count(state_->lines.begin(), state_->lines.end(), line)) >=
           count;
  });
}

std::shared_ptr<tws::Client> connect_client(const TwsSim& sim) {
  return connect_client(sim.address());
}

std::shared_ptr<tws::Client> connect_client(const std::string& address,
                                            std::chrono::milliseconds answer_timeout) {
  // Shared by all tests in the process and atomic, so clients get 9000, 9001 and so on without
  // repeats.
  static std::atomic<int> next_client_id{9000};
  auto options = test_options().client;
  options.answer_timeout = answer_timeout;
  auto client = tws::Client::connect(address, next_client_id++, options);
  if (!client) {
    // Records a failure without leaving the test, so the caller goes on with nullptr.
    ADD_FAILURE() << "cannot connect to " << address << ": " << client.failure().text;
    return nullptr;
  }
  return *client;
}

std::shared_ptr<IbkrHandle> make_handle(const TwsSim& sim, const std::string& account_id) {
  return std::make_shared<IbkrHandle>(connect_client(sim), account_id,
                                      std::make_shared<std::atomic<bool>>(false));
}

ConnectOptions test_options() {
  ConnectOptions options;
  options.client.handshake_timeout = kWait;
  options.client.answer_timeout = kWait;
  options.client.cancel_timeout = kWait;
  options.client.write_timeout = kWait;
  options.timing.poll_step = 10ms;
  options.timing.poll_steps = 3;
  options.timing.idle_step = 5ms;
  return options;
}

const IbkrHandle& ibkr_handle(const BrokerSession& session) {
  // A reference cast throws std::bad_cast for another handle type instead of yielding null.
  return dynamic_cast<const IbkrHandle&>(*session.handle);
}

std::uint16_t unused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed sin_port asks the kernel to pick a free port; getsockname reads the choice back.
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

namespace vexmoor::ibkr::test {

namespace {

// TCP may deliver a frame in pieces, so this loops until `size` bytes are in; a closed connection
// or an error gives false.
bool read_exact(int fd, char* out, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, out, size, 0);
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> read_sized(int fd) {
  unsigned char length[4];
  if (!read_exact(fd, reinterpret_cast<char*>(length), 4)) return std::nullopt;
  // Big-endian: bytes 0, 0, 1, 2 give 258. Widening before the shift keeps the top byte out of an
  // int's sign bit.
  const std::size_t size = (std::size_t{length[0]} << 24) | (std::size_t{length[1]} << 16) |
                           (std::size_t{length[2]} << 8) | std::size_t{length[3]};
  std::string payload(size, '\0');
  if (!read_exact(fd, payload.data(), size)) return std::nullopt;
  return payload;
}

ScriptedGateway::Fields split_fields(const std::string& payload) {
  ScriptedGateway::Fields fields;
  std::size_t start = 0;
  // Each field ends with NUL, so "17", NUL, "1", NUL gives two fields, adjacent NULs give an empty
  // one, and text after the last NUL is dropped.
  for (std::size_t end; (end = payload.find('\0', start)) != std::string::npos; start = end + 1) {
    fields.push_back(payload.substr(start, end - start));
  }
  return fields;
}

}  // namespace

ScriptedGateway::ScriptedGateway(std::string accounts, Responder responder)
    : accounts_(std::move(accounts)), responder_(std::move(responder)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 4) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    ADD_FAILURE() << "cannot listen on a loopback port";
    return;
  }
  port_ = ntohs(addr.sin_port);
  // Started last, since run() uses the listener and the other members at once.
  thread_ = std::thread(&ScriptedGateway::run, this);
}

ScriptedGateway::~ScriptedGateway() {
  {
    // The two shutdowns wake a blocked recv and accept; the listener is closed only after the
    // join, when run() no longer uses its descriptor.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (connection_ >= 0) ::shutdown(connection_, SHUT_RDWR);
  }
  if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

std::string ScriptedGateway::address() const { return "127.0.0.1:" + std::to_string(port_); }

Config ScriptedGateway::config() const {
  Config config;
  config.broker.broker_type = BrokerType::Ibkr;
  config.broker.base_url = "https://ibkr.invalid";
  config.broker.gateway_address = address();
  return config;
}

void ScriptedGateway::run() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;  // shut down
    {
      std::lock_guard lock(mutex_);
      // Covers a client accepted during destruction: either the destructor finds connection_ and
      // shuts it down, or this sees the flag. Otherwise the join could wait forever on recv.
      if (stopping_) {
        ::close(fd);
        return;
      }
      connection_ = fd;
    }
    serve(fd);
    std::lock_guard lock(mutex_);
    if (connection_ == fd) connection_ = -1;
    ::close(fd);
  }
}

void ScriptedGateway::serve(int fd) {
  char api[4];
  if (!read_exact(fd, api, 4) || !read_sized(fd)) return;
  if (!write_frame(fd, {"176", "20260406 09:30:00 EST"})) return;
  for (;;) {
    const auto payload = read_sized(fd);
    if (!payload) return;
    const Fields request = split_fields(*payload);
    // Also guarantees that recorded requests have a first field, which wait_for_requests reads.
    if (request.empty()) continue;
    std::vector<Fields> answer;
    if (request[0] == "71") {
      answer = {{"15", "1", accounts_}, {"9", "1", "1"}};
    } else {
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      changed_.notify_all();
      if (request[0] == "17") {
        answer = {{"15", "1", accounts_}};
      } else if (responder_) {
        // Runs on the gateway's thread without the mutex, so a responder may call send() or
        // requests() without deadlock.
        answer = responder_(request);
      }
    }
    for (const auto& frame : answer) {
      if (!write_frame(fd, frame)) return;
    }
  }
}

bool ScriptedGateway::write_frame(int fd, const Fields& fields) {
  std::string payload;
  for (const auto& field : fields) {
    payload += field;
    payload += '\0';
  }
  const auto size = static_cast<std::uint32_t>(payload.size());
  const char length[4] = {static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                          static_cast<char>(size >> 8), static_cast<char>(size)};
  payload.insert(0, length, 4);
  // Under the lock: frames of the two threads never interleave, and the
  // connection is closed only under it.
  std::lock_guard lock(mutex_);
  if (fd < 0) fd = connection_;
  // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that ends the
  // process; a partial send is a failure too.
  return fd >= 0 && ::send(fd, payload.data(), payload.size(), MSG_NOSIGNAL) ==
                        static_cast<ssize_t>(payload.size());
}

void ScriptedGateway::send(const Fields& fields) {
  if (!write_frame(-1, fields)) ADD_FAILURE() << "no client to send to";
}

void ScriptedGateway::drop() {
  std::lock_guard lock(mutex_);
  // Only shuts down: the serving thread then leaves recv and closes the descriptor itself, so it
  // has one closer.
  if (connection_ >= 0) ::shutdown(connection_, SHUT_RDWR);
}

std::vector<ScriptedGateway::Fields> ScriptedGateway::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool ScriptedGateway::wait_for_requests(std::string_view message_id, std::size_t count,
                                        std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(
               std::count_if(requests_.begin(), requests_.end(),
                             [&](const Fields& r) { return r[0] == message_id; })) >= count;
  });
}

}  // namespace vexmoor::ibkr::test
