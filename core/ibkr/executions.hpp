// TWS executions and their commission reports as fills.
#pragma once

#include "tws/messages.hpp"
#include "vexmoor/fills.hpp"

namespace vexmoor::ibkr {

// An execution as a fill, with its commission report when there is one
// (nullptr otherwise). The time is absent when its text is not one of the
// forms TWS writes; the order id is absent for TWS-entered orders (0 or
// the unset 2147483647).
Fill fill_from_ibkr(const tws::Execution& execution, const tws::CommissionReport* commission);

}  // namespace vexmoor::ibkr
