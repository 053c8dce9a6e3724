// Helpers for the IBKR adapter tests: a collector of the adapter's
// "[ibkr] " lines, a scripted gateway, clients and handles on tws-sim.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ibkr/connect_options.hpp"
#include "ibkr/handle.hpp"
#include "vexmoor/config.hpp"
#include "vexmoor/log.hpp"
#include "vexmoor/testsupport/tws_sim.hpp"

namespace vexmoor::ibkr::test {

using namespace std::chrono_literals;

// Long enough for a loaded machine, short enough that a fault shows as a
// failure and not as a hang.
inline constexpr std::chrono::milliseconds kWait = testsupport::TwsSim::kWait;

// Collects the lines the core writes (the adapter's "[ibkr] " lines among
// them), from any thread, for as long as it lives: it is the log's sink then.
class LineCollector {
 public:
  std::vector<std::string> lines() const;
  // Waits until `line` has been collected `count` times in all.
  bool wait_for(std::string_view line, std::size_t count = 1,
                std::chrono::milliseconds timeout = kWait) const;
  std::size_t count(std::string_view line) const;

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
  };
  static log::Sink sink_into(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_ = std::make_shared<State>();
  log::ScopedSink sink_{sink_into(state_)};
};

// tws-sim with its request log, shared with the front end's tests.
using testsupport::TwsSim;

// A gateway on 127.0.0.1 (server version 176) that answers the handshake,
// startApi and reqManagedAccts, and every other request only as its
// responder says: by default it stays silent. The test can also send frames
// of its own at a moment it chooses and drop the connection. One client at a
// time; a new connection replaces the old one.
class ScriptedGateway {
 public:
  using Fields = std::vector<std::string>;
  // The frames that answer one request (its fields, message id first).
  using Responder = std::function<std::vector<Fields>(const Fields& request)>;

  explicit ScriptedGateway(std::string accounts = "DU1", Responder responder = {});
  ~ScriptedGateway();
  ScriptedGateway(const ScriptedGateway&) = delete;
  ScriptedGateway& operator=(const ScriptedGateway&) = delete;

  std::string address() const;
  // A configuration for this gateway: address set, no client id.
  Config config() const;

  // Sends a frame to the connected client.
  void send(const Fields& fields);
  // Closes the connection to the client.
  void drop();
  // Requests received after startApi, in arrival order.
  std::vector<Fields> requests() const;
  // Waits until `count` requests with this message id have arrived.
  bool wait_for_requests(std::string_view message_id, std::size_t count = 1,
                         std::chrono::milliseconds timeout = kWait) const;

 private:
  void run();
  void serve(int fd);
  // To `fd`, or to the current connection when it is -1.
  bool write_frame(int fd, const Fields& fields);

  std::string accounts_;
  Responder responder_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;  // guards the fields below and every write
  mutable std::condition_variable changed_;
  int connection_ = -1;
  bool stopping_ = false;
  std::vector<Fields> requests_;
  std::thread thread_;
};

// A TWS API client connected to `sim` or to a gateway at `address` (a new
// client id each time), or nullptr after a test failure.
std::shared_ptr<tws::Client> connect_client(const TwsSim& sim);
std::shared_ptr<tws::Client> connect_client(const std::string& address,
                                            std::chrono::milliseconds answer_timeout = kWait);

// A handle on a fresh client of `sim`, acting for `account_id`.
std::shared_ptr<IbkrHandle> make_handle(const TwsSim& sim, const std::string& account_id);

// Options with short time limits and stream steps.
ConnectOptions test_options();

// The IbkrHandle inside a session's handle.
const IbkrHandle& ibkr_handle(const BrokerSession& session);

// A port on 127.0.0.1 where nothing listens (bound, then closed).
std::uint16_t unused_port();

}  // namespace vexmoor::ibkr::test
