// `journal` (what was sent and what became of it, read from the local
// journal alone) and `reconcile` (each request whose outcome is not known,
// looked up on the broker and written down).
#pragma once

#include "args.hpp"
#include "vexmoor/broker.hpp"

namespace vexmoor::cli {

// 0, or 1 when the journal cannot be read.
int run_journal(const Cli& cli);

// 0 when every open request was resolved (or there was none), 3 when some
// are still unknown, 1 when the journal cannot be read.
int run_reconcile(const Cli& cli, BrokerSession session);

}  // namespace vexmoor::cli
