#include "tui/key_names.hpp"

#include <array>
#include <cctype>
#include <utility>

#include <fmt/format.h>

#include "tui/text_cells.hpp"
#include "vexmoor/terminal_text.hpp"
#include "vexmoor/utf8.hpp"

namespace vexmoor::cli::tui {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

struct NamedKey {
  std::string_view name;
  Key key;
};

const std::array<NamedKey, 17> named_keys{{
    {"Space", Key::character(U' ')},
    {"Tab", Key::named(Key::Kind::Tab)},
    {"Enter", Key::named(Key::Kind::Enter)},
    {"Return", Key::named(Key::Kind::Enter)},
    {"Esc", Key::named(Key::Kind::Escape)},
    {"Escape", Key::named(Key::Kind::Escape)},
    {"Backspace", Key::named(Key::Kind::Backspace)},
    {"Delete", Key::named(Key::Kind::Delete)},
    {"Del", Key::named(Key::Kind::Delete)},
    {"Up", Key::named(Key::Kind::Up)},
    {"Down", Key::named(Key::Kind::Down)},
    {"Left", Key::named(Key::Kind::Left)},
    {"Right", Key::named(Key::Kind::Right)},
    {"Home", Key::named(Key::Kind::Home)},
    {"End", Key::named(Key::Kind::End)},
    {"PageUp", Key::named(Key::Kind::PageUp)},
    {"PageDown", Key::named(Key::Kind::PageDown)},
}};

std::optional<Key> function_key(std::string_view name) {
  if (name.size() < 2 || name.size() > 3 || (name[0] != 'F' && name[0] != 'f')) return std::nullopt;
  int number = 0;
  for (const char c : name.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (name[1] == '0' || number < 1 || number > 12) return std::nullopt;
  return Key::function(number);
}

std::optional<Key> key_of_name(std::string_view name) {
  for (const NamedKey& named : named_keys) {
    if (equals_ignoring_case(named.name, name)) return named.key;
  }
  if (auto key = function_key(name)) return key;
  if (auto c = single_code_point(name)) return Key::character(*c);
  return std::nullopt;
}

struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
char32_t to_upper(char32_t c) { return (c >= U'a' && c <= U'z') ? c - U'a' + U'A' : c; }
char32_t to_lower(char32_t c) { return (c >= U'A' && c <= U'Z') ? c - U'A' + U'a' : c; }

Error bad_name(std::string_view name, std::string_view why) {
  return Error::config(fmt::format("Key \"{}\": {}", terminal_safe(name), why));
}

// Ctrl with a letter is a control character; three of them arrive as keys
// of their own.
Key control_key(char32_t letter) {
  switch (to_upper(letter)) {
    case U'I':
      return Key::named(Key::Kind::Tab);
    case U'J':
    case U'M':
      return Key::named(Key::Kind::Enter);
    default:
      return Key::character(to_upper(letter) & 0x1F);
  }
}

Result<Key> apply_modifiers(std::string_view name, Key key, Modifiers mods) {
  if (key.kind != Key::Kind::Char) {
    if (key.kind == Key::Kind::Tab && mods.shift && !mods.alt && !mods.ctrl)
      return Key::named(Key::Kind::BackTab);
    if (mods.shift || mods.alt || mods.ctrl) {
      return bad_name(
          name, "terminals send this key with modifiers in ways that differ; bind it without any");
    }
    return key;
  }
  const char32_t c = key.ch;
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0))
    return bad_name(name, "a control character is no key name");
  if (mods.ctrl) {
    if (!is_ascii_letter(c)) return bad_name(name, "Ctrl goes with a letter, e.g. Ctrl+X");
    if (mods.shift) return bad_name(name, "terminals send Ctrl+Shift+X as Ctrl+X; leave Shift out");
    Key control = control_key(c);
    if (mods.alt) {
      if (control.kind != Key::Kind::Char)
        return bad_name(name, "Alt with this Ctrl key cannot be told apart");
      control.alt = true;
    }
    return control;
  }
  char32_t typed = c;
  if (mods.shift) {
    if (c >= U'0' && c <= U'9') {
      return bad_name(name,
                      "Shift with a digit types a symbol that depends on the keyboard; name the "
                      "symbol, e.g. Shift+!");
    }
    if (c == U' ') return bad_name(name, "Shift+Space arrives as Space; bind Space");
    typed = to_upper(c);
  } else if (mods.alt) {
    // Key names spell letters as capitals ("Alt+C"): without Shift it is the small one.
    typed = to_lower(c);
  }
  return Key::character(typed, mods.alt);
}

}  // namespace

Result<Key> parse_key_name(std::string_view name) {
  Modifiers mods;
  std::string_view rest = name;
  for (;;) {
    const std::size_t plus = rest.find('+');
    // "+" alone, or a name ending in "++", is the plus key itself.
    if (plus == std::string_view::npos || plus + 1 >= rest.size()) break;
    const std::string_view modifier = rest.substr(0, plus);
    bool* flag = nullptr;
    if (equals_ignoring_case(modifier, "Shift")) {
      flag = &mods.shift;
    } else if (equals_ignoring_case(modifier, "Alt") || equals_ignoring_case(modifier, "Meta")) {
      flag = &mods.alt;
    } else if (equals_ignoring_case(modifier, "Ctrl") ||
               equals_ignoring_case(modifier, "Control")) {
      flag = &mods.ctrl;
    } else {
      if (plus == 0) break;  // "+" followed by more: not a modifier list
      return bad_name(name, fmt::format("unknown modifier \"{}\"; use Shift, Alt or Ctrl",
                                        terminal_safe(modifier)));
    }
    if (*flag) return bad_name(name, "a modifier is named twice");
    *flag = true;
    rest.remove_prefix(plus + 1);
  }
  if (rest.empty())
    return bad_name(name, "no key named; write e.g. \"Alt+1\", \"Shift+C\", \"x\" or \"F5\"");
  const std::optional<Key> key = key_of_name(rest);
  if (!key) {
    return bad_name(
        name, "unknown key; write a single character, F1..F12, or a key name such as Space or Tab");
  }
  return apply_modifiers(name, *key, mods);
}

std::string key_label(const Key& key) {
  std::string alt = key.alt ? "Alt+" : "";
  switch (key.kind) {
    case Key::Kind::Char:
      if (key.ch == U' ') return alt + "Space";
      if (key.ch < 0x20) return alt + "Ctrl+" + static_cast<char>('A' + key.ch - 1);
      if (key.ch >= U'A' && key.ch <= U'Z') return alt + "Shift+" + static_cast<char>(key.ch);
      return alt + text::encode_utf8(key.ch);
    case Key::Kind::Function:
      return alt + fmt::format("F{}", key.number);
    case Key::Kind::Tab:
      return alt + "Tab";
    case Key::Kind::BackTab:
      return alt + "Shift+Tab";
    case Key::Kind::Enter:
      return alt + "Enter";
    case Key::Kind::Escape:
      return alt + "Esc";
    case Key::Kind::Backspace:
      return alt + "Backspace";
    case Key::Kind::Delete:
      return alt + "Delete";
    case Key::Kind::Up:
      return alt + "Up";
    case Key::Kind::Down:
      return alt + "Down";
    case Key::Kind::Left:
      return alt + "Left";
    case Key::Kind::Right:
      return alt + "Right";
    case Key::Kind::Home:
      return alt + "Home";
    case Key::Kind::End:
      return alt + "End";
    case Key::Kind::PageUp:
      return alt + "PageUp";
    case Key::Kind::PageDown:
      return alt + "PageDown";
  }
  return alt;
}

}  // namespace vexmoor::cli::tui
