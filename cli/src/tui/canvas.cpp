#include "tui/canvas.hpp"

#include "tui/text_cells.hpp"

namespace vexmoor::cli::tui {

RowBuilder& RowBuilder::add(std::string_view text, Style style) {
  const std::size_t columns = std::min(display_width(text), left());
  return cell(text, columns, style);
}

RowBuilder& RowBuilder::cell(std::string_view text, std::size_t columns, Style style, bool right) {
  columns = std::min(columns, left());
  if (columns == 0) return *this;
  std::string fitted = fit(text, columns, right ? Align::Right : Align::Left);
  if (!row_.empty() && row_.back().style == style) {
    row_.back().text += fitted;
  } else {
    row_.push_back({std::move(fitted), style});
  }
  used_ += columns;
  return *this;
}

CanvasRow RowBuilder::finish(Style fill) && {
  if (left() > 0) cell("", left(), fill);
  return std::move(row_);
}

std::string canvas_text(const Canvas& canvas) {
  std::string out;
  for (const CanvasRow& row : canvas.rows) {
    for (const Span& span : row) out += span.text;
    out += '\n';
  }
  return out;
}

}  // namespace vexmoor::cli::tui
