// The text frames of the DXtrade push stream decoded as the stream's reader
// decodes them, without a connection: for tools that replay captured frames
// (the stream benchmark).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "vexmoor/events.hpp"
#include "vexmoor/state.hpp"

namespace vexmoor::dxtrade {

// A frame whose string has this much spare capacity after its text is
// decoded in place, without a copy, as the frames the WebSocket client
// hands over are.
inline constexpr std::size_t kFrameSpareBytes = 64;

// How many messages of the frame decode (what cannot be decoded is dropped,
// with a debug trace).
std::size_t decoded_message_count(const std::string& frame);

// The events of the frame's messages, in order.
std::vector<BrokerEvent> frame_events(const std::string& frame);

// The frame's events applied to `state` in order, as the handshake does.
void apply_frame(AppState& state, const std::string& frame);

}  // namespace vexmoor::dxtrade
