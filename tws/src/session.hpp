// One connection to the gateway: the socket, the handshake, the reader
// thread, the write path and the router. Shared by the Client (its owner)
// and, weakly, by the subscriptions.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "router.hpp"
#include "socket.hpp"
#include "tws/client.hpp"
#include "tws/result.hpp"
#include "writer.hpp"

namespace tws::detail {

class Session {
 public:
  // Connects, negotiates the version, starts the reader and waits until
  // the gateway has sent nextValidId and managedAccounts.
  static Result<std::shared_ptr<Session>> open(std::string_view address, int client_id,
                                               const ClientOptions& options);

  Session(net::Socket socket, int server_version, std::string connection_time, int client_id,
          const ClientOptions& options);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // Closes the socket and joins the reader; every subscription ends.
  // Never called on the reader thread (it holds no reference that could
  // make it the last owner).
  void stop();

  int server_version() const { return server_version_; }
  const std::string& connection_time() const { return connection_time_; }
  int client_id() const { return client_id_; }
  bool is_connected() const { return !reader_done_.load(); }
  Router& router() { return router_; }
  Writer& writer() { return writer_; }

 private:
  Result<void> start(std::string leftover, net::Deadline deadline);
  void read_loop(std::string leftover);

  net::Socket socket_;
  const int server_version_;
  const std::string connection_time_;
  const int client_id_;
  const ClientOptions options_;
  Writer writer_;
  Router router_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> reader_done_{false};
  std::thread reader_;
};

}  // namespace tws::detail
