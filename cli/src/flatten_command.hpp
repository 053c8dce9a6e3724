// flatten: every pending order of the current account cancelled and every
// position closed, after one confirmation; each request written to the
// journal before it goes out and sent once.
#pragma once

#include <chrono>
#include <string_view>
#include <vector>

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
JournalSent flatten_step_line(const BrokerHandle& handle, const FlattenPlan& plan,
                              const FlattenStep& step, const BrokerCapabilities& broker,
                              std::string_view paper_or_live);

// What every front end that flattens without a screen does around
// send_flatten (the command, the guard): each step written to the journal
// just before it goes out (send_flatten's hook; the arguments must outlive
// it), a step that failed once sent written as failed, and afterwards each
// sent step's outcome ("interrupted" for one Ctrl-C left open).
BeforeFlattenStep journal_each_step(const Journal& journal, const BrokerHandle& handle,
                                    const FlattenPlan& plan, const BrokerCapabilities& broker,
                                    std::string_view paper_or_live);
void record_unsent_steps(const Journal& journal, const std::vector<FlattenStep>& steps);
void record_step_outcomes(const Journal& journal, const std::vector<FlattenStep>& steps,
                          bool interrupted);

// The report of one request of a flatten, as the single commands make it;
// `wait` is how long it was followed at most.
OrderReport flatten_report(const FlattenStep& step, std::chrono::milliseconds wait,
                           bool connection_lost, std::chrono::milliseconds waited);

}  // namespace vexmoor::cli
