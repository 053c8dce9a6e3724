// The order commands: buy, sell, cancel, modify, close and flatten. Each
// checks the account, shows what it will send on stderr, asks (or takes
// --yes), sends, follows the stream for the outcome and prints it.
#pragma once

#include "args.hpp"
#include "vexmoor/broker.hpp"
#include "vexmoor/config.hpp"
#include "vexmoor/supervisor.hpp"

namespace vexmoor::cli {

// Returns the exit status: 0 when the broker accepted, 1 when it refused or
// failed or nothing confirmed in time, or a refusal before sending; 2 when
// the order was not confirmed by the user; 3 when its outcome is unknown;
// 130 when Ctrl-C ended the wait. `connect` gives a fresh view of the
// account when the connection is lost before the outcome is known.
int run_order_command(const Cli& cli, const Config& config,
                      const SessionSupervisor::Connect& connect, BrokerSession session);

}  // namespace vexmoor::cli
