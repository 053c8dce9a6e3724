// `vexmoor-cli tui`: the full-screen trading screen on a live session.
#pragma once

#include "vexmoor/config.hpp"
#include "vexmoor/supervisor.hpp"

namespace vexmoor::cli {

// Runs the screen until q, Ctrl-C, SIGTERM or SIGHUP (exit status 0), or
// until the session ends with a refusal or the first connect fails (1, the
// error on standard error once the terminal is restored). Needs a terminal
// on standard input and output (else 1).
int run_tui(const Config& config, SessionSupervisor::Connect connect);

}  // namespace vexmoor::cli
