// The trading screen's one way of changing: update(model, message) for every
// key and every arriving item, giving back the commands to run off the
// drawing path. Pure: no I/O, the time comes in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tui/tui_messages.hpp"
#include "tui/tui_model.hpp"
#include "vexmoor/config.hpp"

namespace vexmoor::cli::tui {

// The model before the first item: the key table of the configuration (its
// problems in the log, once) and the broker it talks to.
Model make_model(const Config& config, std::int64_t now_ms);

std::vector<Command> update(Model& model, Message message, std::int64_t now_ms);

// Adds one line to the log (made terminal-safe, cut at its first line feed).
void add_log(Model& model, LogEntry::Level level, std::string_view text, std::int64_t now_ms);

}  // namespace vexmoor::cli::tui
