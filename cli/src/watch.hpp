// `watch`: the account live until Ctrl-C, on the full screen on a terminal,
// else as one line per applied event.
#pragma once

#include <string>
#include <vector>

#include "vexmoor/config.hpp"
#include "vexmoor/supervisor.hpp"

namespace vexmoor::cli {

struct WatchOptions {
  bool json = false;
  std::vector<std::string> quotes;  // symbols whose quotes are followed
};

// Runs until Ctrl-C, SIGTERM, a closed terminal or `q` (exit status 0), or
// until the session ends refused (1, the error on standard error). Connects
// with `connect`, again after every drop.
int run_watch(const Config& config, SessionSupervisor::Connect connect,
              const WatchOptions& options);

}  // namespace vexmoor::cli
