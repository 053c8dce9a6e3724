// flatten: every pending order of the current account cancelled and every
// position closed, after one confirmation; each request written to the
// journal before it goes out and sent once.
#pragma once

#include <string_view>

#include "order_run.hpp"
#include "vexmoor/flatten.hpp"
#include "vexmoor/journal.hpp"

namespace vexmoor::cli {

// Exit status: 0 when the account is flat (within --cancel-only or
// --close-only), 1 when something is still open or was refused, 2 when not
// confirmed, 130 when Ctrl-C ended the wait.
int flatten(OrderContext& context);

// The journal's line of one request of a flatten, its preview as the
// flatten's preview lists it.
JournalSent flatten_step_line(const BrokerHandle& handle, const FlattenPlan& plan, const FlattenStep& step,
                              const BrokerCapabilities& broker, std::string_view paper_or_live);

}  // namespace vexmoor::cli
