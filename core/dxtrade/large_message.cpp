#include "dxtrade/large_message.hpp"

#include "dxtrade/wire_envelope.hpp"
#include "model/json/elements.hpp"

namespace vexmoor::dxtrade {
namespace {

// The envelope's members lie in the envelope object.
constexpr std::size_t kMemberDepth = 1;

// After the key whose opening quote is at `pos`, for keys of printable ASCII
// without escapes (the platform's); npos for any other.
std::size_t plain_key_end(std::string_view text, std::size_t pos) {
  if (pos >= text.size() || text[pos] != '"') return std::string_view::npos;
  for (std::size_t i = pos + 1; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '"') return i + 1;
    if (byte < 0x20 || byte > 0x7E || byte == '\\') return std::string_view::npos;
  }
  return std::string_view::npos;
}

struct Envelope {
  std::optional<json::TextSpan> type;
  std::optional<json::TextSpan> account_id;
  std::optional<json::ArrayElements> body;
};

// Reads the members of the envelope object at `pos`: each member's value
// but the body is checked by a parse of its own, the body's elements are
// found. False when the text is no such object (or its body no array).
bool read_envelope(std::string_view text, std::size_t pos, Envelope& out) {
  if (pos >= text.size() || text[pos] != '{') return false;
  pos = json::skip_space(text, pos + 1);
  for (;;) {
    const std::size_t key_end = plain_key_end(text, pos);
    if (key_end == std::string_view::npos) return false;
    const std::string_view key = text.substr(pos + 1, key_end - pos - 2);
    pos = json::skip_space(text, key_end);
    if (pos >= text.size() || text[pos] != ':') return false;
    pos = json::skip_space(text, pos + 1);
    if (key == "body") {
      if (out.body) return false;  // a known key given twice
      out.body = json::ArrayElements::find(text, pos, kMemberDepth);
      if (!out.body) return false;
    } else {
      const std::size_t end = json::value_end(text, pos);
      if (end == std::string_view::npos) return false;
      const json::TextSpan span{pos, end};
      if (key == "type" || key == "accountId") {
        std::optional<json::TextSpan>& slot = key == "type" ? out.type : out.account_id;
        if (slot) return false;
        slot = span;
      } else {
        json::Element ignored;  // still has to be JSON
        if (json::parse_value(text, span, kMemberDepth, ignored) != simdjson::SUCCESS) return false;
      }
      pos = end;
    }
    pos = json::skip_space(text, pos);
    if (pos >= text.size()) return false;
    if (text[pos] == '}') break;
    if (text[pos] != ',') return false;
    pos = json::skip_space(text, pos + 1);
  }
  // Nothing but white space may follow the object.
  return json::skip_space(text, pos + 1) == text.size();
}

}  // namespace

std::optional<DxTradeMessage> decode_large_message(std::string_view text) {
  Envelope envelope;
  if (!read_envelope(text, json::skip_space(text, 0), envelope) || !envelope.type ||
      !envelope.body) {
    return std::nullopt;
  }
  json::Element value;
  std::string_view type_text;
  if (json::parse_value(text, *envelope.type, kMemberDepth, value) != simdjson::SUCCESS ||
      value.get_string().get(type_text) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  // Copied: the next parse ends the element.
  const std::string type(type_text);
  std::string account;
  if (envelope.account_id) {
    if (json::parse_value(text, *envelope.account_id, kMemberDepth, value) != simdjson::SUCCESS)
      return std::nullopt;
    account = value_to_string(value);
  }
  return decode_list_elements(type, account, *envelope.body);
}

}  // namespace vexmoor::dxtrade
