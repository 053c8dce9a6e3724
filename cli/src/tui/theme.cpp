#include "tui/theme.hpp"

#include <fmt/format.h>

#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli::tui {
namespace {

Look fg(Colour colour, bool bold = false) {
  return {colour, Colour::Default, bold, false, false, false};
}
Look on(Colour foreground, Colour background, bool bold = false) {
  return {foreground, background, bold, false, false, false};
}
Look attrs(bool bold, bool reverse, bool underline = false, bool dim = false) {
  return {Colour::Default, Colour::Default, bold, reverse, underline, dim};
}

void set(Theme& theme, Style style, Look look) {
  theme.looks[static_cast<std::size_t>(style)] = look;
}

// Only attributes: readable on any terminal, and what NO_COLOR asks for.
Theme mono() {
  Theme theme{"mono", {}};
  set(theme, Style::Header, attrs(false, true));
  set(theme, Style::Paper, attrs(true, true));
  set(theme, Style::Live, attrs(true, true, true));
  set(theme, Style::PaneTitle, attrs(true, false));
  set(theme, Style::PaneTitleFocused, attrs(true, true));
  set(theme, Style::ColumnHead, attrs(false, false, true));
  set(theme, Style::Selected, attrs(true, true));
  set(theme, Style::SelectedIdle, attrs(false, false, true));
  set(theme, Style::Muted, attrs(false, false, false, true));
  set(theme, Style::Warning, attrs(true, false));
  set(theme, Style::Error, attrs(true, false));
  set(theme, Style::Footer, attrs(false, true));
  set(theme, Style::FooterKey, attrs(true, true));
  set(theme, Style::Prompt, attrs(true, true));
  set(theme, Style::Input, attrs(false, false, true));
  return theme;
}

// For a dark terminal background.
Theme dark() {
  Theme theme = mono();
  theme.name = "dark";
  set(theme, Style::Header, on(Colour::White, Colour::Blue));
  set(theme, Style::Paper, on(Colour::Black, Colour::Green, true));
  set(theme, Style::Live, on(Colour::Yellow, Colour::Red, true));
  set(theme, Style::PaneTitle, fg(Colour::Cyan, true));
  set(theme, Style::PaneTitleFocused, on(Colour::Black, Colour::Cyan, true));
  set(theme, Style::Up, fg(Colour::Green));
  set(theme, Style::Down, fg(Colour::Red));
  set(theme, Style::Good, fg(Colour::Green));
  set(theme, Style::Warning, fg(Colour::Yellow, true));
  set(theme, Style::Error, fg(Colour::Red, true));
  set(theme, Style::Footer, on(Colour::Black, Colour::White));
  set(theme, Style::FooterKey, on(Colour::Blue, Colour::White, true));
  set(theme, Style::Prompt, on(Colour::Black, Colour::Yellow, true));
  return theme;
}

// For a light terminal background: no yellow or cyan text, which fades there.
Theme light() {
  Theme theme = mono();
  theme.name = "light";
  set(theme, Style::Header, on(Colour::White, Colour::Blue));
  set(theme, Style::Paper, on(Colour::White, Colour::Green, true));
  set(theme, Style::Live, on(Colour::White, Colour::Red, true));
  set(theme, Style::PaneTitle, fg(Colour::Blue, true));
  set(theme, Style::PaneTitleFocused, on(Colour::White, Colour::Blue, true));
  set(theme, Style::Up, fg(Colour::Green));
  set(theme, Style::Down, fg(Colour::Red));
  set(theme, Style::Good, fg(Colour::Green));
  set(theme, Style::Warning, fg(Colour::Magenta, true));
  set(theme, Style::Error, fg(Colour::Red, true));
  set(theme, Style::Footer, on(Colour::White, Colour::Black));
  set(theme, Style::FooterKey, on(Colour::Yellow, Colour::Black, true));
  set(theme, Style::Prompt, on(Colour::White, Colour::Red, true));
  return theme;
}

}  // namespace

bool Theme::uses_colour() const {
  for (const Look& look : looks) {
    if (look.foreground != Colour::Default || look.background != Colour::Default) return true;
  }
  return false;
}

ThemeChoice choose_theme(const std::optional<std::string>& configured, bool no_color) {
  if (no_color) return {mono(), std::nullopt};
  if (!configured || *configured == "dark") return {dark(), std::nullopt};
  if (*configured == "light") return {light(), std::nullopt};
  if (*configured == "mono") return {mono(), std::nullopt};
  return {dark(), fmt::format("Unknown theme \"{}\": using dark (themes: dark, light, mono)",
                              terminal_safe(*configured))};
}

Style style_of(Tone tone, Style plain) {
  switch (tone) {
    case Tone::Good:
      return Style::Good;
    case Tone::Warning:
      return Style::Warning;
    case Tone::Error:
      return Style::Error;
    case Tone::Plain:
      break;
  }
  return plain;
}

}  // namespace vexmoor::cli::tui
