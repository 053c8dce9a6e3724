// `risk [reset] [--json]`: the rules in force for the current account, the
// day's figures and what would refuse an opening order now; `reset` starts
// the day's figures again from the equity now.
#pragma once

#include "args.hpp"
#include "vexmoor/broker.hpp"
#include "vexmoor/config.hpp"

namespace vexmoor::cli {

// Exit status 0; 1 when the figures cannot be read or written, or a reset
// finds no rules or no equity.
int run_risk(const Cli& cli, const Config& config, const BrokerSession& session);

}  // namespace vexmoor::cli
