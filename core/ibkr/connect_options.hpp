// The IBKR connect with its time constants exposed, so that tests can
// shorten them. The public connect uses the defaults.
#pragma once

#include <chrono>

#include "ibkr/streamer.hpp"
#include "tws/client.hpp"
#include "vexmoor/broker.hpp"
#include "vexmoor/config.hpp"

namespace vexmoor::ibkr {

// The limit on each request's complete answer (managed accounts, each of
// the three snapshots, a lookup). A gateway that accepts the connection and
// then stops answering fails a connect within a minute (handshake plus three
// snapshots), where the client's own default would take several.
inline constexpr std::chrono::milliseconds kAnswerTimeout{15'000};

inline tws::ClientOptions default_client_options() {
  tws::ClientOptions options;
  options.answer_timeout = kAnswerTimeout;
  return options;
}

struct ConnectOptions {
  // The TWS API client's own time limits (handshake, answers, cancels).
  tws::ClientOptions client = default_client_options();
  StreamTiming timing;
};

Result<BrokerSession> connect(const Config& config, const ConnectOptions& options);

}  // namespace vexmoor::ibkr
