#include "model/json/elements.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Scanning a container 64 bytes at a time: where its brackets and strings
// are. `in_string` and `depth` carry from one block to the next.
struct ContainerScan {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;  // the next byte is escaped (a string's "\" came last)

  // Byte by byte over [begin, end); the end of the container, or npos.
  std::size_t bytes(std::string_view text, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const Byte byte = kind(text[i]);
      if (in_string) {
        if (escaped) {
          escaped = false;
        } else if (byte == kBackslash) {
          escaped = true;
        } else if (byte == kQuote) {
          in_string = false;
        }
      } else if (byte == kQuote) {
        in_string = true;
      } else if (byte == kOpen) {
        ++depth;
      } else if (byte == kClose && --depth == 0) {
        return i + 1;
      }
    }
    return std::string_view::npos;
  }

#if defined(__SSE2__)
  // The 64 bytes at `at` (`valid` of them in the text, the rest padding)
  // by their bit masks:
  // a block without backslashes takes the strings from its quotes at once
  // (each bit of the running XOR of the quote bits is whether that byte
  // lies in a string). Blocks with escapes go byte by byte. The end of the
  // container, or npos.
  std::size_t block(std::string_view text, std::size_t at, std::size_t valid) {
    std::uint64_t quotes = 0, backslashes = 0, opens = 0, closes = 0;
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    // "[" and "{" differ only in the bit 0x20, as do "]" and "}".
    const __m128i lower = _mm_set1_epi8(0x20);
    const __m128i open = _mm_set1_epi8('{');
    const __m128i close = _mm_set1_epi8('}');
    for (int part = 0; part < 4; ++part) {
      const __m128i chunk =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at + 16 * part));
      const __m128i folded = _mm_or_si128(chunk, lower);
      const auto bits = [&](__m128i same) {
        return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(same))} << (16 * part);
      };
      quotes |= bits(_mm_cmpeq_epi8(chunk, quote));
      backslashes |= bits(_mm_cmpeq_epi8(chunk, backslash));
      opens |= bits(_mm_cmpeq_epi8(folded, open));
      closes |= bits(_mm_cmpeq_epi8(folded, close));
    }
    const std::uint64_t in_text = valid >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << valid) - 1;
    if (((backslashes & in_text) != 0) || escaped) return bytes(text, at, at + valid);
    std::uint64_t in_strings = quotes & in_text;
    for (int shift = 1; shift < 64; shift *= 2) in_strings ^= in_strings << shift;
    if (in_string) in_strings = ~in_strings;
    in_string = (in_strings >> 63) != 0;
    for (std::uint64_t brackets = (opens | closes) & in_text & ~in_strings; brackets != 0;
         brackets &= brackets - 1) {
      const int bit = std::countr_zero(brackets);
      if ((opens >> bit) & 1) {
        ++depth;
      } else if (--depth == 0) {
        return at + static_cast<std::size_t>(bit) + 1;
      }
    }
    return std::string_view::npos;
  }
#endif
};

// After the container whose opening bracket is at `pos`, counting brackets
// of either kind alike (the parser checks that they pair up).
std::size_t container_end(std::string_view text, std::size_t pos) {
  ContainerScan scan;
#if defined(__SSE2__)
  for (std::size_t at = pos; at < text.size(); at += 64) {
    if (const std::size_t end = scan.block(text, at, std::min<std::size_t>(64, text.size() - at));
        end != std::string_view::npos) {
      return end;
    }
  }
  return std::string_view::npos;
#else
  return scan.bytes(text, pos, text.size());
#endif
}

// The parser for values: simdjson's limit of `depth` lets through nothing
// nested deeper than `depth` levels, however it counts the innermost one.
simdjson::dom::parser& value_parser(std::size_t depth) {
  thread_local simdjson::dom::parser parser;
  // Values read this way are small: a parser grown past this is not kept.
  constexpr std::size_t kKeptCapacity = std::size_t{1} << 20;
  if (parser.max_depth() != depth || parser.capacity() == 0 || parser.capacity() > kKeptCapacity) {
    // A failure here is the parse's to report.
    const simdjson::error_code error = parser.allocate(std::size_t{64} << 10, depth);
    static_cast<void>(error);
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

std::optional<ArrayElements> ArrayElements::find(std::string_view text, std::size_t& pos,
                                                 std::size_t enclosing) {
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

simdjson::error_code parse_value(std::string_view text, TextSpan span, std::size_t enclosing,
                                 Element& out) {
  if (enclosing >= kMaxDepth) return simdjson::DEPTH_ERROR;
  simdjson::dom::parser& parser = value_parser(kMaxDepth - enclosing);
  return parser.parse(text.data() + span.begin, span.end - span.begin, false).get(out);
}

simdjson::error_code ArrayElements::parse(std::size_t index, Element& out) const {
  return parse_value(text_, spans_[index], enclosing_ + 1, out);
}

}  // namespace vexmoor::json
