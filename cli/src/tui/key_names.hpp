// Keys of the trading screen: as the configuration names them ("Shift+!",
// "Alt+1", "Ctrl+X", "F5") and as the terminal delivers them.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "vexmoor/error.hpp"

namespace vexmoor::cli::tui {

// One key press. A character key carries the character it types (Shift+c
// arrives as 'C', Shift+1 as '!', Ctrl+X as 0x18); Alt is a separate flag
// because terminals send it as an ESC before the key.
struct Key {
  enum class Kind {
    Char,
    Function,  // F1..F12, `number`
    Tab,
    BackTab,  // Shift+Tab
    Enter,
    Escape,
    Backspace,
    Delete,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
  };
  Kind kind = Kind::Char;
  char32_t ch = 0;  // Char only
  int number = 0;   // Function only
  bool alt = false;

  static Key character(char32_t c, bool alt = false) { return {Kind::Char, c, 0, alt}; }
  static Key function(int n) { return {Kind::Function, 0, n, false}; }
  static Key named(Kind kind) { return {kind, 0, 0, false}; }
  static Key ctrl(char letter) { return character(static_cast<char32_t>(letter & 0x1F)); }

  friend auto operator<=>(const Key&, const Key&) = default;
};

// The key a configuration key name stands for, or a configuration error
// saying why it names none. Names: a single character types itself ("b",
// "C", "!", "é"); "Shift+" before a letter gives the capital and before a
// symbol the symbol itself ("Shift+!" is '!'); "Alt+" adds Alt, and an Alt
// letter is the small one unless Shift is named too; "Ctrl+" takes a letter;
// "F1".."F12"; "Space", "Tab", "Enter", "Esc", "Up", "Down", "Left",
// "Right", "Home", "End", "PageUp", "PageDown", "Delete", "Backspace".
// Modifier and key names ignore case.
Result<Key> parse_key_name(std::string_view name);

// How the footer and the log show a key: "q", "Ctrl+C", "Alt+1", "F5",
// "Shift+Tab", "Space".
std::string key_label(const Key& key);

// The key a terminal read stands for. `function_key` tells whether `code`
// is one of curses' KEY_* codes (wget_wch's KEY_CODE_YES) or a character;
// `alt` that an ESC came just before it. Absent for codes the screen has no
// use for (mouse, resize).
std::optional<Key> key_from_terminal(bool function_key, unsigned code, bool alt);

}  // namespace vexmoor::cli::tui
