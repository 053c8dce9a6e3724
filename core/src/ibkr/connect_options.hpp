// The IBKR connect with its time constants and diagnostics exposed, so that
// tests can shorten the one and collect the other. The public connect uses
// the defaults.
#pragma once

#include "ibkr/diagnostics.hpp"
#include "ibkr/streamer.hpp"
#include "tws/client.hpp"
#include "vexmoor/broker.hpp"
#include "vexmoor/config.hpp"

namespace vexmoor::ibkr {

struct ConnectOptions {
  // The TWS API client's own time limits (handshake, answers, cancels).
  tws::ClientOptions client;
  StreamTiming timing;
  // Where the "[ibkr] " lines go; empty: standard error.
  Diagnostics diagnostics;
};

Result<BrokerSession> connect(const Config& config, const ConnectOptions& options);

}  // namespace vexmoor::ibkr
