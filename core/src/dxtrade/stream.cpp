#include "dxtrade/stream.hpp"

namespace vexmoor::dxtrade {

StreamRequest stream_request(const std::string&) { return {}; }

Result<HandshakeResult> handshake(const std::string&, const std::string&, const StreamTimings&) {
  return Error::websocket("the DXtrade stream is not built yet");
}

DxTradeStreamer::DxTradeStreamer(std::unique_ptr<net::WsConnection> connection, StreamTimings timings)
    : connection_(std::move(connection)), timings_(timings) {}
DxTradeStreamer::~DxTradeStreamer() = default;

Result<StreamStart> DxTradeStreamer::start() && {
  return Error::websocket("the DXtrade stream is not built yet");
}

}  // namespace vexmoor::dxtrade
