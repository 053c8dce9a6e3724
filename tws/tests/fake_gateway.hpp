// A scripted TWS/IB Gateway on a loopback port, for the client tests. It
// accepts one client, does the handshake, then queues the client's requests
// for the test (or hands them to a responder on its own thread).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tws::test {

using Fields = std::vector<std::string>;

enum class Handshake {
  Normal,           // version answer, then managedAccounts, nextValidId, a farm notice
  CloseAtOnce,      // accept and close
  Silent,           // read the client's hello, answer nothing
  ClientIdInUse,    // version answer, then error 326 after startApi, and close
  NoReadyMessages,  // version answer, then nothing after startApi
};

struct GatewayScript {
  int server_version = 176;
  std::string version_answer;  // sent instead of the server version when not empty
  Handshake handshake = Handshake::Normal;
  std::string accounts = "DU1234567";
  int next_valid_id = 1;
  bool ipv6 = false;
  std::vector<Fields> before_version;  // frames sent ahead of the version answer
  int receive_buffer = 0;              // SO_RCVBUF of the connection; 0: the system's

  GatewayScript& with_server_version(int v) {
    server_version = v;
    return *this;
  }
  GatewayScript& with_version_answer(std::string v) {
    version_answer = std::move(v);
    return *this;
  }
  GatewayScript& with_handshake(Handshake h) {
    handshake = h;
    return *this;
  }
  GatewayScript& with_next_valid_id(int id) {
    next_valid_id = id;
    return *this;
  }
  GatewayScript& over_ipv6() {
    ipv6 = true;
    return *this;
  }
  GatewayScript& with_frame_before_version(Fields f) {
    before_version.push_back(std::move(f));
    return *this;
  }
  GatewayScript& with_receive_buffer(int bytes) {
    receive_buffer = bytes;
    return *this;
  }
};

class FakeGateway {
 public:
  using Options = GatewayScript;

  explicit FakeGateway(Options options = Options());
  ~FakeGateway();
  FakeGateway(const FakeGateway&) = delete;
  FakeGateway& operator=(const FakeGateway&) = delete;

  int port() const { return port_; }
  std::string address() const;
  int server_version() const { return options_.server_version; }

  // The client's hello bytes and its startApi, once received.
  std::string hello();
  Fields start_api();

  // The next request after startApi; empty after `timeout`.
  std::optional<Fields> next_request(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Requests sent so far and not taken, without waiting.
  std::vector<Fields> pending_requests();
  // Answers each later request on the gateway's thread instead of queueing it.
  void set_responder(std::function<void(const Fields& request, FakeGateway& gateway)> responder);

  void send(const Fields& fields);
  void send_raw(const std::string& bytes);
  // Closes the connection to the client.
  void drop();
  // Reading the client's bytes: not at all, at most `bytes` every `every`,
  // or normally again.
  void stop_reading() { read_limit_ = 0; }
  void read_slowly(int bytes, std::chrono::milliseconds every) {
    read_interval_ = every;
    read_limit_ = bytes;
  }
  void read_normally() { read_limit_ = -1; }
  // True once the client closed its end (within `timeout`).
  bool wait_client_closed(std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  void run();
  bool read_exact(std::string& out, std::size_t count);
  std::optional<Fields> read_frame();

  Options options_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<int> client_fd_{-1};
  std::atomic<bool> stop_{false};
  std::atomic<int> read_limit_{-1};  // bytes per read; 0 reads nothing, -1 is unlimited
  std::atomic<std::chrono::milliseconds> read_interval_{std::chrono::milliseconds(0)};
  std::mutex write_mutex_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string hello_;
  Fields start_api_;
  bool have_start_api_ = false;
  std::deque<Fields> requests_;
  std::function<void(const Fields&, FakeGateway&)> responder_;
  bool client_closed_ = false;
  std::thread thread_;
};

// Frames and messages a gateway at 176 sends.
std::string frame_of(const Fields& fields);
Fields open_order_176(int order_id, const std::string& symbol, const std::string& status);
Fields order_status_176(int order_id, const std::string& status);
Fields position_row(const std::string& account, int con_id, const std::string& symbol,
                    const std::string& qty);
Fields contract_data_176(int request_id, const std::string& symbol, int con_id);

}  // namespace tws::test
