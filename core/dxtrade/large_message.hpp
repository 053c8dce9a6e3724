// Large stream messages (an instrument list, a long order list) decoded
// element by element from their text: the parse of a whole message would
// take about three times its size, on top of the text and the records.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "dxtrade/messages.hpp"

namespace vexmoor::dxtrade {

// From this size on a message is decoded this way.
inline constexpr std::size_t kLargeMessage = std::size_t{1} << 20;

// The message of the envelope object in `text` (simdjson's padding must
// follow it in readable memory), when its body is a list that decodes
// element by element, as into_message would decode it from a parse. Absent
// for any other message, for keys with escapes, and whenever a part fails:
// the caller then parses the message whole, which judges it as always.
std::optional<DxTradeMessage> decode_large_message(std::string_view text);

}  // namespace vexmoor::dxtrade
