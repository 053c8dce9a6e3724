#include "tui/watch_keys.hpp"

#include <array>
#include <string_view>

namespace vexmoor::cli::tui {
namespace {

struct WatchKey {
  Key key;
  WatchAction action;
  std::string_view hint;  // empty: not listed
};

// The screen reads keys raw, so Ctrl-C arrives here as a key.
const std::array<WatchKey, 3> kWatchKeys = {{
    {Key::character('q'), WatchAction::Quit, "quit"},
    {Key::character('Q'), WatchAction::Quit, ""},
    {Key::ctrl('c'), WatchAction::Quit, ""},
}};

}  // namespace

WatchAction watch_action(const Key& key) {
  for (const WatchKey& entry : kWatchKeys) {
    if (entry.key == key) return entry.action;
  }
  return WatchAction::None;
}

std::vector<KeyHint> watch_key_hints() {
  std::vector<KeyHint> hints;
  for (const WatchKey& entry : kWatchKeys) {
    if (!entry.hint.empty()) hints.push_back({key_label(entry.key), std::string(entry.hint)});
  }
  return hints;
}

}  // namespace vexmoor::cli::tui
