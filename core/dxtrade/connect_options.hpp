// The DXtrade connect with its waits and credential store made replaceable,
// so tests can run it quickly against a local platform.
#pragma once

#include <chrono>
#include <cstddef>

#include "dxtrade/stream.hpp"
#include "vexmoor/broker.hpp"
#include "vexmoor/config.hpp"

namespace vexmoor::dxtrade {

struct ConnectOptions {
  // The platform needs a moment after an account switch before a new stream
  // shows the new account.
  std::chrono::milliseconds switch_wait{2000};
  StreamTimings stream_timings{};
  // The largest stream message read; tests make it small.
  std::size_t max_stream_message_bytes = net::kWsMaxMessageBytes;
  // How long one HTTP request may take (an order's included); tests make it
  // short to see an answer come after it.
  std::chrono::milliseconds request_timeout{30'000};
  // The system's credential store when null.
  const CredentialStore* credentials = nullptr;
};

Result<BrokerSession> connect(const Config& config, const ConnectOptions& options);

}  // namespace vexmoor::dxtrade
