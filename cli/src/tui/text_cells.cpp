#include "tui/text_cells.hpp"

#include <cwchar>
#include <vector>

namespace vexmoor::cli::tui {
namespace {

struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;  // 0: the byte there starts no valid sequence
};

Decoded decode_at(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t min_value = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1Fu, min_value = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0Fu, min_value = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07u, min_value = 0x10000;
  } else {
    return {};
  }
  if (i + length > text.size()) return {};
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {};
    value = (value << 6) | (byte(i + k) & 0x3Fu);
  }
  if (value < min_value || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  return {value, length};
}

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
    const Decoded decoded = decode_at(text, i);
    const std::size_t length = decoded.length == 0 ? 1 : decoded.length;
    out.push_back({text.substr(i, length), decoded.length == 0 ? 1 : columns_of(decoded.code_point)});
    i += length;
  }
  return out;
}

}  // namespace

std::optional<char32_t> single_code_point(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const Decoded decoded = decode_at(text, 0);
  if (decoded.length == 0 || decoded.length != text.size()) return std::nullopt;
  return decoded.code_point;
}

std::string utf8_encode(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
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
