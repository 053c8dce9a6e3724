#include "tui/text_cells.hpp"

#include <cwchar>
#include <vector>

#include "vexmoor/utf8.hpp"

namespace vexmoor::cli::tui {
namespace {

std::size_t columns_of(char32_t code_point) {
  if (code_point < 0x80) return 1;
  const int width = ::wcwidth(static_cast<wchar_t>(code_point));
  return width < 0 ? 1 : static_cast<std::size_t>(width);
}

// One character of the text: its bytes and its columns.
struct Piece {
  std::string_view bytes;
  std::size_t columns;
};

std::vector<Piece> pieces_of(std::string_view text) {
  std::vector<Piece> out;
  for (std::size_t i = 0; i < text.size();) {
    const text::Utf8Char decoded = text::decode_utf8(text, i);
    const std::size_t length = decoded.length == 0 ? 1 : decoded.length;
    out.push_back(
        {text.substr(i, length), decoded.length == 0 ? 1 : columns_of(decoded.code_point)});
    i += length;
  }
  return out;
}

}  // namespace

std::optional<char32_t> single_code_point(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const text::Utf8Char decoded = text::decode_utf8(text, 0);
  if (decoded.length == 0 || decoded.length != text.size()) return std::nullopt;
  return decoded.code_point;
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  for (const Piece& piece : pieces_of(text)) width += piece.columns;
  return width;
}

std::string fit(std::string_view text, std::size_t width, Align align) {
  std::string body;
  std::size_t used = 0;
  for (const Piece& piece : pieces_of(text)) {
    if (used + piece.columns > width) {
      // A wide character cut in half would shift everything after it.
      body.append(width - used, ' ');
      used = width;
      break;
    }
    body += piece.bytes;
    used += piece.columns;
  }
  const std::string pad(width - used, ' ');
  return align == Align::Left ? body + pad : pad + body;
}

}  // namespace vexmoor::cli::tui
