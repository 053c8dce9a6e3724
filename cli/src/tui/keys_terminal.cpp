// What curses' wget_wch delivers, as keys.
#include <curses.h>

#include "tui/key_names.hpp"

namespace vexmoor::cli::tui {
namespace {

constexpr unsigned kEscape = 0x1B;
constexpr unsigned kDel = 0x7F;

std::optional<Key> curses_key(unsigned code) {
  if (code >= static_cast<unsigned>(KEY_F(1)) && code <= static_cast<unsigned>(KEY_F(12))) {
    return Key::function(static_cast<int>(code - static_cast<unsigned>(KEY_F0)));
  }
  switch (code) {
    case KEY_BTAB:
      return Key::named(Key::Kind::BackTab);
    case KEY_UP:
      return Key::named(Key::Kind::Up);
    case KEY_DOWN:
      return Key::named(Key::Kind::Down);
    case KEY_LEFT:
      return Key::named(Key::Kind::Left);
    case KEY_RIGHT:
      return Key::named(Key::Kind::Right);
    case KEY_HOME:
      return Key::named(Key::Kind::Home);
    case KEY_END:
      return Key::named(Key::Kind::End);
    case KEY_PPAGE:
      return Key::named(Key::Kind::PageUp);
    case KEY_NPAGE:
      return Key::named(Key::Kind::PageDown);
    case KEY_DC:
      return Key::named(Key::Kind::Delete);
    case KEY_BACKSPACE:
      return Key::named(Key::Kind::Backspace);
    case KEY_ENTER:
      return Key::named(Key::Kind::Enter);
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<Key> key_from_terminal(bool function_key, unsigned code, bool alt) {
  // Alt reaches us as an ESC before the key; only characters take it.
  if (function_key) return curses_key(code);
  Key key;
  switch (code) {
    case '\t':
      key = Key::named(Key::Kind::Tab);
      break;
    case '\n':
    case '\r':
      key = Key::named(Key::Kind::Enter);
      break;
    case kEscape:
      key = Key::named(Key::Kind::Escape);
      break;
    case kDel:
      key = Key::named(Key::Kind::Backspace);
      break;
    default:
      if (code > 0x10FFFF) return std::nullopt;
      key = Key::character(static_cast<char32_t>(code));
  }
  key.alt = alt;
  return key;
}

}  // namespace vexmoor::cli::tui
