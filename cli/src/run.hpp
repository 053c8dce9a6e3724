// One run of the program after the command line is parsed: load the
// configuration, connect to the configured broker, run the subcommand.
#pragma once

#include "args.hpp"

namespace vexmoor::cli {

// Returns the exit status: 0 when the subcommand finished, 1 when loading,
// connecting or the history probe failed. Reports go to stdout, progress
// and failures to stderr.
int run(const Cli& cli);

}  // namespace vexmoor::cli
