// Where the adapter's "[ibkr] " lines go: standard error, or a test's sink.
#pragma once

#include <functional>
#include <string_view>

namespace vexmoor::ibkr {

// Receives one whole line (with its line feed). Called from any of the
// adapter's threads; a sink must be safe for that.
using Diagnostics = std::function<void(std::string_view line)>;

// Writes `line` through `sink`, or to standard error in one write when the
// sink is empty; control characters in it (but its final line feed) are
// replaced first.
void emit(const Diagnostics& sink, std::string_view line);

}  // namespace vexmoor::ibkr
