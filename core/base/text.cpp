#include "base/text.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "vexmoor/terminal_text.hpp"

namespace vexmoor::text {

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace vexmoor::text

namespace vexmoor {
namespace {

struct TerminalChar {
  std::size_t length;  // bytes of the character, or of what gets replaced
  bool safe;
};

// `i` must be below the size of the text. Tab is the one control character that passes.
TerminalChar terminal_char(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) return {1, (lead >= 0x20 && lead != 0x7F) || lead == '\t'};
  const std::size_t length = text::utf8_sequence_length(text, i);
  // A malformed sequence costs one byte, and reading resumes at the next, so valid text after it
  // survives.
  if (length == 0) return {1, false};
  // C1 controls U+0080..U+009F are encoded C2 80..C2 9F.
  const bool c1 = lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
  return {length, !c1};
}

}  // namespace

std::string terminal_safe(std::string_view text) {
  std::size_t i = 0;
  // Finds the length of the clean prefix; text that is clean throughout is copied in one go.
  for (TerminalChar c; i < text.size() && (c = terminal_char(text, i)).safe;) i += c.length;
  if (i == text.size()) return std::string(text);

  std::string out;
  out.reserve(text.size() + 2 * kTerminalStandIn.size());
  out.append(text.substr(0, i));
  while (i < text.size()) {
    const TerminalChar c = terminal_char(text, i);
    if (c.safe) {
      out.append(text.substr(i, c.length));
    } else {
      out.append(kTerminalStandIn);
    }
    i += c.length;
  }
  return out;
}

std::string terminal_safe_line(std::string_view line) {
  if (!line.ends_with('\n')) return terminal_safe(line);
  std::string out = terminal_safe(line.substr(0, line.size() - 1));
  out += '\n';
  return out;
}

std::string terminal_safe_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The bound includes the size, so text ending in a line feed runs one last empty round: "a\n"
  // comes back as "a\n".
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    out += terminal_safe(text.substr(start, end - start));
    if (end == text.size()) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

std::string_view body_excerpt(std::string_view body, std::size_t max_chars) {
  return text::first_chars(body, max_chars);
}

}  // namespace vexmoor
