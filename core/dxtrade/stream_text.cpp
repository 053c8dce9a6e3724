#include "vexmoor/dxtrade/stream_text.hpp"

#include <iterator>
#include <utility>

#include "dxtrade/frames.hpp"
#include "dxtrade/stream.hpp"
#include "net/ws_client.hpp"

namespace vexmoor::dxtrade {

static_assert(kFrameSpareBytes == net::kWsReadSpareBytes,
              "a replayed frame is decoded as a read one");

std::size_t decoded_message_count(const std::string& frame) {
  return parse_atmosphere_frame(frame).messages.size();
}

std::vector<BrokerEvent> frame_events(const std::string& frame) {
  std::vector<BrokerEvent> events;
  AtmosphereFrame decoded = parse_atmosphere_frame(frame);
  for (DxTradeMessage& message : decoded.messages) {
    std::vector<BrokerEvent> more = std::move(message).into_broker_events();
    events.insert(events.end(), std::make_move_iterator(more.begin()),
                  std::make_move_iterator(more.end()));
  }
  return events;
}

void apply_frame(AppState& state, const std::string& frame) {
  AtmosphereFrame decoded = parse_atmosphere_frame(frame);
  for (DxTradeMessage& message : decoded.messages) apply_message(state, std::move(message));
}

}  // namespace vexmoor::dxtrade
