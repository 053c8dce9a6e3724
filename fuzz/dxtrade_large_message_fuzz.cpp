// Arbitrary text through the element-by-element decoding of large messages,
// which must never take what the parse of the whole message would not decode
// the same way: whenever it gives a message, the whole parse gives an equal
// one. (The frame fuzzer runs with traces on, so it never gets here.)
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "dxtrade/large_message.hpp"
#include "dxtrade/wire_envelope.hpp"
#include "model/json/decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vexmoor;
  std::string text;
  text.reserve(size + simdjson::SIMDJSON_PADDING);
  text.assign(reinterpret_cast<const char*>(data), size);
  const std::optional<dxtrade::DxTradeMessage> by_elements = dxtrade::decode_large_message(text);
  if (!by_elements) return 0;
  simdjson::dom::parser parser;
  if (parser.allocate(std::max<std::size_t>(size, 64), json::kMaxDepth) != simdjson::SUCCESS)
    return 0;
  json::Element root;
  if (json::parse_nested(parser, text.data(), text.size(), false, root) != simdjson::SUCCESS)
    __builtin_trap();
  dxtrade::WsEnvelope envelope;
  if (!read_value(root, envelope).ok()) __builtin_trap();
  if (!(std::move(envelope).into_message() == *by_elements)) __builtin_trap();
  return 0;
}
