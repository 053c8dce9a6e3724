// Cutting the text of one push-stream frame into its Atmosphere pieces and
// decoding each message.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dxtrade/messages.hpp"

namespace vexmoor::dxtrade {

struct AtmosphereFrame {
  std::optional<std::string> tracking_id;  // present when the frame held one
  std::vector<DxTradeMessage> messages;    // in frame order
};

// Never fails: what cannot be decoded is dropped with a debug trace.
//
// The server writes every message as its length (in UTF-16 code units, as a
// JavaScript string counts), "|" and the message, so a frame is cut by those
// lengths: a message may hold "|" in its JSON strings and a frame may hold
// several messages. Text that does not have that shape is cut at every "|"
// instead, and so is a length-delimited part that is not JSON (the
// connection's "tracking id|heartbeat|padding|" greeting). Each piece is then
// skipped when empty or all digits, taken as the tracking id when it is the
// frame's first 36-character run of hex digits and "-", and otherwise decoded
// as an envelope.
AtmosphereFrame parse_atmosphere_frame(std::string_view text);
// The same; parses in place, without copying the frame, when `text` has the
// JSON parser's padding as spare capacity (the WebSocket client leaves it).
AtmosphereFrame parse_atmosphere_frame(const std::string& text);
// The same, taking the text: a large frame's memory is released as soon as
// its last message is parsed, before that message is decoded, so that the
// text, the parse and the decoded records are not all held at once.
AtmosphereFrame parse_atmosphere_frame(std::string&& text);

// The size in bytes a frame will have at least, from its first bytes: its
// first message's length prefix and the message (a length counts UTF-16
// code units, and each takes a byte at least); 0 when they do not tell.
std::size_t frame_size_from_head(std::string_view head);

}  // namespace vexmoor::dxtrade
