// What each key does on the screen: the built-in keys and the configured
// hotkeys, in one table.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tui/key_names.hpp"
#include "vexmoor/config.hpp"

namespace vexmoor::cli::tui {

enum class BuiltIn {
  FocusNext,
  FocusPrevious,
  SelectUp,
  SelectDown,
  Search,
  BuyTicket,
  SellTicket,
  CancelOrder,
  Quit,
};

struct Hotkey {
  enum class Kind {
    LimitBuy,
    LimitSell,
    CloseHalf,
    ClosePosition,
    StopLossBreakeven,
    MoveStop,
    Flatten
  };
  Kind kind = Kind::LimitBuy;
  double quantity = 0.0;  // limit orders
  // Limit orders: away from the quote; 0 when the binding has none.
  // move_stop: how far the stop moves towards the market (a negative
  // offset moves it away).
  double price_offset = 0.0;
  std::string key_name;  // as the configuration wrote it

  friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

using KeyAction = std::variant<BuiltIn, Hotkey>;

// The configuration's action name ("limit_buy", ...).
std::string_view hotkey_action_name(Hotkey::Kind kind);

struct KeyTable {
  std::map<Key, KeyAction> actions;
  // One line per binding that was ignored, saying why; shown once in the log.
  std::vector<std::string> problems;
  // Built-in keys a binding took over, each with what it did before.
  std::map<Key, BuiltIn> replaced;
  // The keys of the bindings in use, in the configuration's order.
  std::vector<Key> bound;

  const KeyAction* find(const Key& key) const;
};

// The built-in keys: Tab / Shift+Tab, Up / Down and j / k, "/", b, s, x, q
// and Ctrl+C.
const std::vector<std::pair<Key, BuiltIn>>& built_in_keys();

// The built-in keys with `bindings` over them. A binding that names an
// unknown action, an unusable key, a limit order without a positive finite
// quantity, or a key bound before is left out and reported in `problems`.
KeyTable build_key_table(const std::vector<HotkeyBinding>& bindings);

}  // namespace vexmoor::cli::tui
