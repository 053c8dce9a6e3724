// The probe-history subcommand: starts the stream, asks for today's order
// history and prints what arrives. Returns the exit status.
#pragma once

#include <chrono>

#include "vexmoor/broker.hpp"

namespace vexmoor::cli {

struct HistoryProbeOptions {
  std::chrono::milliseconds listen_time{10'000};
};

int run_history_probe(vexmoor::BrokerSession session, const HistoryProbeOptions& options = {});

}  // namespace vexmoor::cli
