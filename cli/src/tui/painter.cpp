#include "tui/painter.hpp"

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>

#include <curses.h>

namespace vexmoor::cli::tui {
namespace {

// How long an ESC waits for the key it may prefix (Alt+1 arrives as ESC 1);
// short, so that Esc alone still answers at once.
constexpr int kEscapeDelayMs = 25;
constexpr int kEscape = 0x1B;

short curses_colour(Colour colour) {
  switch (colour) {
    case Colour::Default:
      return -1;
    case Colour::Black:
      return COLOR_BLACK;
    case Colour::Red:
      return COLOR_RED;
    case Colour::Green:
      return COLOR_GREEN;
    case Colour::Yellow:
      return COLOR_YELLOW;
    case Colour::Blue:
      return COLOR_BLUE;
    case Colour::Magenta:
      return COLOR_MAGENTA;
    case Colour::Cyan:
      return COLOR_CYAN;
    case Colour::White:
      return COLOR_WHITE;
  }
  return -1;
}

}  // namespace

struct Painter::Impl {
  SCREEN* screen = nullptr;
  bool open = false;
  std::array<attr_t, kStyleCount> attributes{};
  std::optional<Canvas> painted;  // the canvas on the terminal now
};

std::unique_ptr<Painter> Painter::open(const Theme& theme) {
  // The character set only: numbers keep their "C" form everywhere else.
  // NOLINTNEXTLINE(concurrency-mt-unsafe): before the session starts its threads
  std::setlocale(LC_CTYPE, "");
  auto impl = std::make_unique<Impl>();
  impl->screen = newterm(nullptr, stdout, stdin);
  if (impl->screen == nullptr) return nullptr;
  set_term(impl->screen);
  impl->open = true;
  raw();  // Ctrl-C arrives as a key, so a binding can take it; SIGINT still ends us via StopSignals
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(kEscapeDelayMs);
  curs_set(0);
  const bool colours = theme.uses_colour() && has_colors() && start_color() == OK;
  if (colours) use_default_colors();
  for (std::size_t i = 0; i < kStyleCount; ++i) {
    const Look& look = theme.looks[i];
    attr_t attr = A_NORMAL;
    if (look.bold) attr |= A_BOLD;
    if (look.reverse) attr |= A_REVERSE;
    if (look.underline) attr |= A_UNDERLINE;
    if (look.dim) attr |= A_DIM;
    if (colours && (look.foreground != Colour::Default || look.background != Colour::Default)) {
      const auto pair = static_cast<short>(i + 1);
      init_pair(pair, curses_colour(look.foreground), curses_colour(look.background));
      attr |= static_cast<attr_t>(COLOR_PAIR(pair));
    }
    impl->attributes[i] = attr;
  }
  return std::unique_ptr<Painter>(new Painter(std::move(impl)));
}

Painter::Painter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Painter::~Painter() { close(); }

std::size_t Painter::width() const {
  return static_cast<std::size_t>(std::max(getmaxx(stdscr), 0));
}

std::size_t Painter::height() const {
  return static_cast<std::size_t>(std::max(getmaxy(stdscr), 0));
}

void Painter::paint(const Canvas& canvas) {
  if (!impl_->open || impl_->painted == canvas) return;
  for (std::size_t y = 0; y < canvas.rows.size(); ++y) {
    move(static_cast<int>(y), 0);
    for (const Span& span : canvas.rows[y]) {
      attrset(impl_->attributes[static_cast<std::size_t>(span.style)]);
      // The last cell of the last row leaves the cursor nowhere to go:
      // ncurses reports that as an error after drawing it.
      (void)addstr(span.text.c_str());
    }
  }
  attrset(A_NORMAL);
  if (canvas.cursor) {
    curs_set(1);
    move(static_cast<int>(canvas.cursor->first), static_cast<int>(canvas.cursor->second));
  } else {
    curs_set(0);
  }
  refresh();
  impl_->painted = canvas;
}

std::optional<TerminalInput> Painter::read() {
  if (!impl_->open) return std::nullopt;
  wint_t code = 0;
  int status = get_wch(&code);
  if (status == ERR) return std::nullopt;
  if (status == KEY_CODE_YES && code == KEY_RESIZE) {
    impl_->painted.reset();
    clearok(curscr, TRUE);
    return TerminalResized{};
  }
  bool alt = false;
  if (status == OK && code == kEscape) {
    // An ESC followed at once by a character is Alt with that character.
    wint_t next = 0;
    const int next_status = get_wch(&next);
    if (next_status == OK) {
      alt = true;
      code = next;
    } else if (next_status == KEY_CODE_YES) {
      // Esc, then a key of its own: the Esc is taken, the key comes next time.
      ungetch(static_cast<int>(next));
    }
  }
  const auto key = key_from_terminal(status == KEY_CODE_YES, static_cast<unsigned>(code), alt);
  if (!key) return read();
  return TerminalInput{*key};
}

void Painter::close() {
  if (!impl_ || !impl_->open) return;
  impl_->open = false;
  curs_set(1);
  endwin();
  delscreen(impl_->screen);
  impl_->screen = nullptr;
  std::fflush(stdout);
}

}  // namespace vexmoor::cli::tui
