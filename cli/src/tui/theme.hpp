// The colours of the trading screen: `theme = "dark"` (the default),
// "light" or "mono"; NO_COLOR in the environment means mono.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "status_text.hpp"
#include "tui/canvas.hpp"

namespace vexmoor::cli::tui {

enum class Colour { Default, Black, Red, Green, Yellow, Blue, Magenta, Cyan, White };

struct Look {
  Colour foreground = Colour::Default;
  Colour background = Colour::Default;
  bool bold = false;
  bool reverse = false;
  bool underline = false;
  bool dim = false;

  friend bool operator==(const Look&, const Look&) = default;
};

struct Theme {
  std::string name;
  std::array<Look, kStyleCount> looks;

  const Look& look(Style style) const { return looks[static_cast<std::size_t>(style)]; }
  // A mono theme sets no colour at all, so the painter need not start colours.
  bool uses_colour() const;
};

// The style that shows a tone; `plain` for Tone::Plain, which each row
// leaves in its own surroundings.
Style style_of(Tone tone, Style plain);

struct ThemeChoice {
  Theme theme;
  std::optional<std::string> note;  // for the log: an unknown name fell back to dark
};

// The configured theme; `no_color` (NO_COLOR set and not empty) wins over it.
ThemeChoice choose_theme(const std::optional<std::string>& configured, bool no_color);

}  // namespace vexmoor::cli::tui
