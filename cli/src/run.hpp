// One run of the program after the command line is parsed: load the
// configuration, connect to the configured broker, run the subcommand.
#pragma once

#include "args.hpp"

namespace vexmoor::cli {

// Returns the exit status: 0 when the command finished, 1 when loading,
// connecting, the history probe or the broker failed, the broker refused or
// an order was not confirmed in time; 2 when an order was not confirmed by
// the user. Results go to stdout, progress, previews and failures to stderr.
int run(const Cli& cli);

}  // namespace vexmoor::cli
