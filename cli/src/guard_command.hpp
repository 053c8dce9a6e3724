// `guard`: the account's risk rules watched live, like `watch` (reconnecting
// through the session supervisor): when the daily loss or the drawdown limit
// is reached the account is locked until the next day start and, with
// risk.on_breach = "flatten", flattened without a prompt (the
// configuration asked for it). One line per action on standard output.
#pragma once

#include "vexmoor/config.hpp"
#include "vexmoor/supervisor.hpp"

namespace vexmoor::cli {

// Runs until Ctrl-C, SIGTERM or a closed terminal (exit status as `watch`),
// or until the session is refused or the account has nothing to guard (1).
int run_guard(const Config& config, SessionSupervisor::Connect connect, bool json);

}  // namespace vexmoor::cli
