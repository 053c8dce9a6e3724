// The keys of the `watch` screen, in one table: what each does and how the
// status bar names it.
#pragma once

#include <string>
#include <vector>

#include "tui/key_names.hpp"

namespace vexmoor::cli::tui {

enum class WatchAction { None, Quit };

WatchAction watch_action(const Key& key);

// The listed keys and what they do, for the status bar: {"q", "quit"}, ...
struct KeyHint {
  std::string key;
  std::string what;
};
std::vector<KeyHint> watch_key_hints();

}  // namespace vexmoor::cli::tui
