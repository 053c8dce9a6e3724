// What happened today: `fills` and `pnl`, fetched from the broker through
// the handle and printed as a table, CSV or JSON.
#pragma once

#include "args.hpp"
#include "vexmoor/broker.hpp"

namespace vexmoor::cli {

// Exit status: 0 with the result on stdout (where it came from and what it
// lacks on stderr); 1 when the broker failed or offers no such report.
int run_fills(const Cli& cli, const BrokerSession& session);
int run_pnl(const Cli& cli, const BrokerSession& session);

}  // namespace vexmoor::cli
