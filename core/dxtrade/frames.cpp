#include "dxtrade/frames.hpp"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "base/text.hpp"
#include "dxtrade/large_message.hpp"
#include "dxtrade/messages_trace.hpp"
#include "dxtrade/wire_envelope.hpp"
#include "model/json/decode.hpp"

namespace vexmoor::dxtrade {
namespace {

constexpr std::size_t kTrackingIdLength = 36;
// Longer digit runs cannot be a length: no frame holds 10^19 characters.
constexpr std::size_t kMaxLengthDigits = 19;
// Parser and frame buffers grow to the largest frame; past this size they are
// released after the frame instead of being kept for the next one.
constexpr std::size_t kInitialCapacity = std::size_t{64} << 10;
constexpr std::size_t kKeptCapacity = std::size_t{16} << 20;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view piece) {
  for (const char c : piece) {
    if (!is_digit(c)) return false;
  }
  return true;
}

bool is_tracking_id(std::string_view piece) {
  if (piece.size() != kTrackingIdLength) return false;
  for (const char c : piece) {
    const bool hex = is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '-') return false;
  }
  return true;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

bool is_ascii(const unsigned char* bytes, std::size_t size) {
  std::uint64_t seen = 0;
  std::size_t i = 0;
  // Four independent words per step, kept in registers.
  for (; i + 32 <= size; i += 32) {
    std::uint64_t a, b, c, d;
    std::memcpy(&a, bytes + i, 8);
    std::memcpy(&b, bytes + i + 8, 8);
    std::memcpy(&c, bytes + i + 16, 8);
    std::memcpy(&d, bytes + i + 24, 8);
    seen |= (a | b) | (c | d);
  }
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    seen |= word;
  }
  for (; i < size; ++i) seen |= bytes[i];
  return (seen & kHighBits) == 0;
}

// Byte offset in `text` after `units` UTF-16 code units starting at `begin`,
// or npos when the text ends first or a character would be cut in two. A
// character above U+FFFF counts two units; a byte that starts no valid
// character counts as one.
std::size_t utf16_end(std::string_view text, std::size_t begin, std::uint64_t units) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  if (units <= size - begin && is_ascii(bytes + begin, units)) {
    return begin + units;  // most messages: one unit per byte
  }
  std::size_t i = begin;
  std::uint64_t count = 0;
  while (count < units) {
    // ASCII eight bytes at a time: one unit per byte.
    while (units - count >= 8 && size - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      if (word & kHighBits) break;
      i += 8;
      count += 8;
    }
    if (count == units) break;
    if (i >= size) return std::string_view::npos;
    count += bytes[i] >= 0xF0 ? 2 : 1;
    ++i;
    while (i < size && is_continuation(bytes[i])) ++i;
  }
  return count == units ? i : std::string_view::npos;
}

struct Span {
  std::size_t begin;
  std::size_t end;
};

// The message of a length prefix at `pos` ("<digits>|<message>"), when the
// text has that shape there.
std::optional<Span> length_prefixed(std::string_view text, std::size_t pos) {
  std::uint64_t units = 0;
  std::size_t i = pos;
  while (i < text.size() && is_digit(text[i]) && i - pos < kMaxLengthDigits) {
    units = units * 10 + static_cast<std::uint64_t>(text[i] - '0');
    ++i;
  }
  if (i == pos || i >= text.size() || text[i] != '|') return std::nullopt;
  const std::size_t begin = i + 1;
  if (units > text.size() - begin) return std::nullopt;  // every unit takes a byte at least
  const std::size_t end = utf16_end(text, begin, units);
  if (end == std::string_view::npos) return std::nullopt;
  return Span{begin, end};
}

// This thread's parser, set up with the depth limit; its allocation failure
// if that could not be done.
simdjson::error_code prepare_parser(simdjson::dom::parser& parser) {
  const bool too_big = parser.capacity() > kKeptCapacity;
  if (parser.max_depth() == json::kMaxDepth && parser.capacity() > 0 && !too_big) {
    return simdjson::SUCCESS;
  }
  return parser.allocate(kInitialCapacity, json::kMaxDepth);
}

// The frame's text followed by the zeroed padding that simdjson reads past
// the end of a document, so that every piece parses in place.
std::string_view padded_copy(std::string_view text, std::string& buffer) {
  buffer.resize(text.size() + simdjson::SIMDJSON_PADDING);
  std::memcpy(buffer.data(), text.data(), text.size());
  std::memset(buffer.data() + text.size(), 0, simdjson::SIMDJSON_PADDING);
  return std::string_view(buffer.data(), text.size());
}

class FrameCutter {
 public:
  // `owned`, when given, holds the frame's text, and the cutter may release
  // it once the frame's last message is parsed.
  FrameCutter(simdjson::dom::parser& parser, simdjson::error_code parser_state,
              std::string* owned = nullptr)
      : parser_(parser), parser_state_(parser_state), owned_(owned) {}

  AtmosphereFrame cut(std::string_view frame) {
    std::size_t pos = 0;
    while (pos < frame.size()) {
      if (const auto message = length_prefixed(frame, pos)) {
        last_message_ = message->end == frame.size();
        length_delimited(frame.substr(message->begin, message->end - message->begin));
        last_message_ = false;
        pos = message->end;
        continue;
      }
      const std::size_t bar = frame.find('|', pos);
      const std::size_t end = bar == std::string_view::npos ? frame.size() : bar;
      piece(frame.substr(pos, end - pos));
      pos = bar == std::string_view::npos ? frame.size() : bar + 1;
    }
    return std::move(result_);
  }

 private:
  // A message cut by its length. One holding "|" is a JSON message with
  // "|" in a string, or else a framing record whose fields "|" separates.
  void length_delimited(std::string_view message) {
    if (message.size() >= kLargeMessage && large_message(message)) return;
    if (message.find('|') == std::string_view::npos) {
      piece(message);
      return;
    }
    json::Element root;
    if (parse(message).get(root) == simdjson::SUCCESS) {
      envelope(message, root);
      return;
    }
    std::size_t start = 0;
    for (std::size_t bar; (bar = message.find('|', start)) != std::string_view::npos;
         start = bar + 1) {
      piece(message.substr(start, bar - start));
    }
    piece(message.substr(start));
  }

  void piece(std::string_view text) {
    if (text.empty() || all_digits(text)) return;
    if (!result_.tracking_id && is_tracking_id(text)) {
      result_.tracking_id.emplace(text);
      return;
    }
    if (text.size() >= kLargeMessage && large_message(text)) return;
    json::Element root;
    if (const auto error = parse(text).get(root)) {
      dropped(text, simdjson::error_message(error));
      return;
    }
    envelope(text, root);
  }

  void envelope(std::string_view piece, json::Element root) {
    WsEnvelope envelope;
    if (const json::Status status = read_value(root, envelope); !status) {
      dropped(piece, status.text());
      return;
    }
    if (ws_tracing()) {
      ws_trace(fmt::format("[ws] Got message type={} accountId={}\n", envelope.message_type,
                           json::compact_text(envelope.account_id)));
    }
    result_.messages.push_back(std::move(envelope).into_message());
    large_document_ = simdjson::dom::document();
  }

  // A large message (kLargeMessage) is decoded element by element when it
  // has the shape for that (and the traces are off: they show the messages
  // whole). False when it is left to the parse.
  bool large_message(std::string_view text) {
    if (ws_tracing()) return false;
    std::optional<DxTradeMessage> message = decode_large_message(text);
    if (!message) return false;
    result_.messages.push_back(std::move(*message));
    release_frame_text();
    return true;
  }

  // Parses in place: the text lies inside the padded frame copy. A large
  // message is parsed by a parser of its own into a document of its own, so
  // that the parser's token index (four bytes per JSON token) is gone before
  // the message is decoded, the document right after, and the thread's
  // parser stays small.
  simdjson::simdjson_result<json::Element> parse(std::string_view text) {
    json::Element root;
    if (text.size() >= kLargeMessage && parse_large(text, root)) {
      release_frame_text();
      return root;
    }
    if (parser_state_ != simdjson::SUCCESS) return parser_state_;
    if (const auto error = json::parse_nested(parser_, text.data(), text.size(), false, root))
      return error;
    return root;
  }

  // False when the message needs the thread's parser after all (a nesting
  // limit to judge, or no memory for a parser of its own).
  bool parse_large(std::string_view text, json::Element& root) {
    simdjson::dom::parser parser;
    if (parser.allocate(text.size(), json::kMaxDepth) != simdjson::SUCCESS) return false;
    large_document_ = simdjson::dom::document();
    return parser.parse_into_document(large_document_, text.data(), text.size(), false).get(root) ==
           simdjson::SUCCESS;
  }

  // The document holds its own copy of every string, so once the frame's last
  // message is parsed nothing reads the frame's text but a failure trace.
  void release_frame_text() {
    if (owned_ == nullptr || !last_message_ || ws_tracing()) return;
    std::string().swap(*owned_);
    owned_ = nullptr;
  }

  static void dropped(std::string_view piece, std::string_view description) {
    if (!ws_tracing()) return;
    if (piece.front() == '{') {
      ws_trace(fmt::format("[ws] Failed to parse envelope: {} | raw: {}\n", description,
                           text::first_chars(piece, 300)));
    } else {
      ws_trace(fmt::format("[ws] Non-JSON frame part ({} chars): {}\n", piece.size(),
                           text::first_chars(piece, 200)));
    }
  }

  simdjson::dom::parser& parser_;
  simdjson::error_code parser_state_;
  std::string* owned_;
  bool last_message_ = false;
  simdjson::dom::document large_document_;
  AtmosphereFrame result_;
};

// `padded` must be followed by simdjson's padding in readable memory.
AtmosphereFrame cut_padded(std::string_view padded, std::string* owned = nullptr) {
  thread_local simdjson::dom::parser parser;
  const simdjson::error_code parser_state = prepare_parser(parser);
  return FrameCutter(parser, parser_state, owned).cut(padded);
}

// Cuts a copy of the text followed by the parser's padding; `owned`, when
// given, is the text itself, released as soon as it is copied.
AtmosphereFrame cut_copy(std::string_view text, std::string* owned) {
  thread_local std::string buffer;
  const std::string_view padded = padded_copy(text, buffer);
  if (owned != nullptr) std::string().swap(*owned);
  AtmosphereFrame frame = cut_padded(padded);
  if (buffer.capacity() > kKeptCapacity) std::string().swap(buffer);
  return frame;
}

bool has_padding(const std::string& text) {
  return text.capacity() - text.size() >= simdjson::SIMDJSON_PADDING;
}

}  // namespace

AtmosphereFrame parse_atmosphere_frame(std::string_view text) { return cut_copy(text, nullptr); }

std::size_t frame_size_from_head(std::string_view head) {
  std::uint64_t units = 0;
  std::size_t i = 0;
  for (; i < head.size() && is_digit(head[i]) && i < kMaxLengthDigits; ++i) {
    units = units * 10 + static_cast<std::uint64_t>(head[i] - '0');
  }
  if (i == 0 || i >= head.size() || head[i] != '|') return 0;
  return i + 1 + static_cast<std::size_t>(units);
}

AtmosphereFrame parse_atmosphere_frame(const std::string& text) {
  return has_padding(text) ? cut_padded(text) : cut_copy(text, nullptr);
}

AtmosphereFrame parse_atmosphere_frame(std::string&& text) {
  return has_padding(text) ? cut_padded(text, &text) : cut_copy(text, &text);
}

}  // namespace vexmoor::dxtrade
