// The lookups: symbol search and instrument details, as text or JSON.
#pragma once

#include "args.hpp"
#include "vexmoor/broker.hpp"

namespace vexmoor::cli {

// Returns the exit status: 0 with the result on stdout, 1 when the broker
// failed (the failure on stderr).
int run_lookup(const Cli& cli, const BrokerSession& session);

}  // namespace vexmoor::cli
