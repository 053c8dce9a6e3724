// One screenful of the trading screen as rows of styled text, built by pure
// functions and handed to the painter. Every row is exactly the canvas's
// width in columns.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexmoor::cli::tui {

// What a piece of text is; the theme gives each its colours.
enum class Style {
  Normal,
  Header,
  Paper,
  Live,  // a live account: warning colours
  PaneTitle,
  PaneTitleFocused,
  ColumnHead,
  Selected,      // the selection of the focused pane
  SelectedIdle,  // the selection of another pane
  Up,            // a gain
  Down,          // a loss
  Muted,
  Good,
  Warning,
  Error,
  Footer,
  FooterKey,
  Prompt,  // the confirmation line
  Input,   // a field being typed into
};
inline constexpr std::size_t kStyleCount = static_cast<std::size_t>(Style::Input) + 1;

struct Span {
  std::string text;
  Style style = Style::Normal;

  friend bool operator==(const Span&, const Span&) = default;
};

using CanvasRow = std::vector<Span>;

struct Canvas {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<CanvasRow> rows;  // `height` rows
  // Where the terminal's cursor stands (row, column): in a field being typed
  // into; absent hides it.
  std::optional<std::pair<std::size_t, std::size_t>> cursor;

  friend bool operator==(const Canvas&, const Canvas&) = default;
};

// Builds one row of exactly `width` columns from left to right.
class RowBuilder {
 public:
  explicit RowBuilder(std::size_t width) : width_(width) {}

  // Adds the text, cut where the row ends.
  RowBuilder& add(std::string_view text, Style style = Style::Normal);
  // Adds the text in exactly `columns` columns (cut or padded).
  RowBuilder& cell(std::string_view text, std::size_t columns, Style style = Style::Normal,
                   bool right = false);
  // Columns still free.
  std::size_t left() const { return width_ - used_; }
  std::size_t used() const { return used_; }
  // The row, its free columns filled with blanks of `fill`.
  CanvasRow finish(Style fill = Style::Normal) &&;

 private:
  std::size_t width_;
  std::size_t used_ = 0;
  CanvasRow row_;
};

// The canvas as plain text, one line per row, trailing blanks kept: what a
// terminal would show, for tests and the README capture.
std::string canvas_text(const Canvas& canvas);

}  // namespace vexmoor::cli::tui
