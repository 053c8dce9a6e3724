#include "report_format.hpp"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli {
namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when the bytes there
// do not form one.
std::size_t sequence_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t value = 0;
  std::uint32_t min_value = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1Fu, min_value = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0Fu, min_value = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07u, min_value = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3Fu);
  }
  if (value < min_value || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    const std::size_t length = sequence_length(text, i);
    i += length == 0 ? 1 : length;
  }
  return count;
}

std::string align_left(std::string_view text, std::size_t width) {
  std::string out = terminal_safe(text);
  const std::size_t count = char_count(out);
  if (count < width) out.append(width - count, ' ');
  return out;
}

std::string align_right(std::string_view text, std::size_t width) {
  const std::string safe = terminal_safe(text);
  const std::size_t count = char_count(safe);
  std::string out(count < width ? width - count : 0, ' ');
  out += safe;
  return out;
}

std::string fixed(double value, int precision) {
  // fmt writes "nan" or "-nan"; the reports show one spelling for all NaNs.
  if (std::isnan(value)) return "NaN";
  return fmt::format("{:.{}f}", value, precision);
}

std::string right_fixed(double value, std::size_t width, int precision) {
  return align_right(fixed(value, precision), width);
}

}  // namespace vexmoor::cli
