// The four account reports as JSON documents, made from the same state as
// their text forms. Each ends with a line feed.
#pragma once

#include <string>

#include "vexmoor/state.hpp"

namespace vexmoor::cli {

// {"account": Account or null, "metrics": AccountMetrics or null, "positions": N, "orders": N}
std::string status_json(const AppState& state);

// [Position, ...]
std::string positions_json(const AppState& state);

// [Order, ...]
std::string orders_json(const AppState& state);

// {"current": id or null, "accounts": [Account, ...]}
std::string accounts_json(const AppState& state);

}  // namespace vexmoor::cli
