#include "json/elements.hpp"

#include <array>
#include <cstdint>

namespace vexmoor::json {
namespace {

enum Byte : std::uint8_t { kPlain, kSpace, kQuote, kBackslash, kOpen, kClose, kComma };

constexpr std::array<std::uint8_t, 256> kBytes = [] {
  std::array<std::uint8_t, 256> bytes{};
  for (const char c : {' ', '\t', '\n', '\r'}) bytes[static_cast<unsigned char>(c)] = kSpace;
  bytes['"'] = kQuote;
  bytes['\\'] = kBackslash;
  bytes['['] = kOpen;
  bytes['{'] = kOpen;
  bytes[']'] = kClose;
  bytes['}'] = kClose;
  bytes[','] = kComma;
  return bytes;
}();

Byte kind(char c) { return static_cast<Byte>(kBytes[static_cast<unsigned char>(c)]); }

// After the string whose opening quote is at `pos`; npos if it never closes.
std::size_t string_end(std::string_view text, std::size_t pos) {
  for (std::size_t i = pos + 1; i < text.size(); ++i) {
    switch (kind(text[i])) {
      case kQuote:
        return i + 1;
      case kBackslash:
        ++i;  // the escaped character, whatever it is
        break;
      default:
        break;
    }
  }
  return std::string_view::npos;
}

// After the container whose opening bracket is at `pos`, counting brackets
// of either kind alike (the parser checks that they pair up).
std::size_t container_end(std::string_view text, std::size_t pos) {
  std::size_t depth = 0;
  for (std::size_t i = pos; i < text.size(); ++i) {
    switch (kind(text[i])) {
      case kQuote:
        i = string_end(text, i);
        if (i == std::string_view::npos) return i;
        --i;
        break;
      case kOpen:
        ++depth;
        break;
      case kClose:
        if (--depth == 0) return i + 1;
        break;
      default:
        break;
    }
  }
  return std::string_view::npos;
}

// The parser for values: simdjson's limit of `depth` lets through nothing
// nested deeper than `depth` levels, however it counts the innermost one.
simdjson::dom::parser& value_parser(std::size_t depth) {
  thread_local simdjson::dom::parser parser;
  // Values read this way are small: a parser grown past this is not kept.
  constexpr std::size_t kKeptCapacity = std::size_t{1} << 20;
  if (parser.max_depth() != depth || parser.capacity() == 0 || parser.capacity() > kKeptCapacity) {
    // A failure here is the parse's to report.
    static_cast<void>(parser.allocate(std::size_t{64} << 10, depth));
  }
  return parser;
}

}  // namespace

std::size_t skip_space(std::string_view text, std::size_t pos) {
  while (pos < text.size() && kind(text[pos]) == kSpace) ++pos;
  return pos;
}

std::size_t value_end(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return std::string_view::npos;
  switch (kind(text[pos])) {
    case kQuote:
      return string_end(text, pos);
    case kOpen:
      return container_end(text, pos);
    case kPlain: {
      // A number or a literal: up to the next byte that ends one.
      std::size_t end = pos + 1;
      while (end < text.size() && kind(text[end]) == kPlain) ++end;
      return end;
    }
    default:
      return std::string_view::npos;
  }
}

std::optional<ArrayElements> ArrayElements::find(std::string_view text, std::size_t& pos, std::size_t enclosing) {
  if (pos >= text.size() || text[pos] != '[') return std::nullopt;
  std::vector<TextSpan> spans;
  std::size_t at = skip_space(text, pos + 1);
  if (at < text.size() && text[at] == ']') {
    pos = at + 1;
    return ArrayElements(text, std::move(spans), enclosing);
  }
  for (;;) {
    const std::size_t end = value_end(text, at);
    if (end == std::string_view::npos) return std::nullopt;
    spans.push_back({at, end});
    at = skip_space(text, end);
    if (at >= text.size()) return std::nullopt;
    if (text[at] == ']') break;
    if (text[at] != ',') return std::nullopt;
    at = skip_space(text, at + 1);
  }
  pos = at + 1;
  return ArrayElements(text, std::move(spans), enclosing);
}

simdjson::error_code parse_value(std::string_view text, TextSpan span, std::size_t enclosing, Element& out) {
  if (enclosing >= kMaxDepth) return simdjson::DEPTH_ERROR;
  simdjson::dom::parser& parser = value_parser(kMaxDepth - enclosing);
  return parser.parse(text.data() + span.begin, span.end - span.begin, false).get(out);
}

simdjson::error_code ArrayElements::parse(std::size_t index, Element& out) const {
  return parse_value(text_, spans_[index], enclosing_ + 1, out);
}

}  // namespace vexmoor::json
