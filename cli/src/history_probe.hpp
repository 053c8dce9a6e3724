// The probe-history subcommand: starts the stream, asks for the order
// history and prints what arrives. Returns the exit status.
#pragma once

#include "vexmoor/broker.hpp"

namespace vexmoor::cli {

int run_history_probe(vexmoor::BrokerSession session);

}  // namespace vexmoor::cli
