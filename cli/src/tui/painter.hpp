// The trading screen's hold on the terminal: ncursesw in full-screen mode,
// painting canvases in the theme's colours and reading keys. The only part
// of `vexmoor-cli tui` that talks to ncurses.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <variant>

#include "tui/canvas.hpp"
#include "tui/key_names.hpp"
#include "tui/theme.hpp"

namespace vexmoor::cli::tui {

// What the terminal reported: a key, or that its size changed.
struct TerminalResized {};
using TerminalInput = std::variant<Key, TerminalResized>;

class Painter {
 public:
  // Takes over the terminal on standard input and output (raw keys, no echo,
  // alternate screen); null when it cannot, leaving the terminal alone.
  static std::unique_ptr<Painter> open(const Theme& theme);
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;
  ~Painter();  // close()

  std::size_t width() const;
  std::size_t height() const;

  // Draws the canvas; nothing when it equals the one drawn last (unless the
  // screen was invalidated), and ncurses sends only what differs.
  void paint(const Canvas& canvas);

  // The next input, without waiting.
  std::optional<TerminalInput> read();

  // Gives the terminal back as it was (main screen, modes, cursor).
  // Idempotent.
  void close();

 private:
  struct Impl;
  explicit Painter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vexmoor::cli::tui
