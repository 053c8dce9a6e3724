// A proxy on 127.0.0.1 in front of a simulator that breaks chosen requests
// the way networks and platforms do: it cuts the connection after the
// request reached the simulator and before any byte of the answer, holds an
// answer back, or answers a status itself. Everything else passes through
// unchanged; a WebSocket upgrade becomes a tunnel.
//
//   FaultProxy proxy(sim.port(), {{"POST", "/api/orders/single",
//   FaultProxy::Fault::CutAfterForwarding}}); base_url = proxy.url();  // the program talks to the
//   proxy
//
// In TWS mode the proxy reads the TWS API framing from the client and the
// rules match outgoing message ids ("3" is placeOrder).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vexmoor::testsupport {

class FaultProxy {
 public:
  enum class Protocol { Http, Tws };

  enum class Fault {
    // The request goes on to the simulator; the client's connection is
    // closed without an answer.
    CutAfterForwarding,
    // The client's connection is closed and the request never goes on.
    CutBeforeForwarding,
    // The simulator's answer is held back for `delay`, then passed on.
    DelayAnswer,
    // The request goes on, and the client gets `status` instead of the
    // simulator's answer (a gateway timing out behind the platform).
    ForwardThenAnswerStatus,
    // The client gets `status` and the request never goes on.
    AnswerStatus,
  };

  struct Rule {
    std::string method;       // HTTP method; TWS: the message id
    std::string path_prefix;  // HTTP only: the target starts with it
    bool exact_path = false;  // ... or is exactly it
    Fault fault = Fault::CutAfterForwarding;
    int status = 0;
    std::chrono::milliseconds delay{0};
    // Matching requests the rule lets by before it acts, and how many it
    // acts on after that (-1: every one); one it lets by is left to the
    // rules after it.
    int skip = 0;
    int times = 1;
  };

  FaultProxy(std::uint16_t upstream_port, std::vector<Rule> rules,
             Protocol protocol = Protocol::Http);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>"
  std::string url() const;
  // How many requests each rule has acted on, in rule order.
  std::vector<int> acted() const;
  // Closes every connection passing through (the simulator's and the
  // client's ends), as a network that drops everything at once.
  void cut_all();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vexmoor::testsupport
