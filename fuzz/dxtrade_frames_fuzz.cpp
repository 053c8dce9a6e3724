// Feeds arbitrary text to the DXtrade push-stream pipeline as a server's text
// frames would arrive, each handed over as the WebSocket client does (a
// string with spare room, taken by the cutter): cutting, envelope and body
// decoding, events, and the state they are applied to. A 0x00 byte separates frames, so one input
// can build up state (accounts first, then data for them) across frames. Traces are built into a
// capture, so their formatting is exercised too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dxtrade/frames.hpp"
#include "dxtrade/messages_trace.hpp"
#include "dxtrade/stream.hpp"
#include "net/ws_client.hpp"
#include "vexmoor/state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vexmoor;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  dxtrade::TraceCapture traces;
  AppState state;
  std::size_t start = 0;
  while (start <= input.size()) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    const std::string_view piece = input.substr(start, end - start);
    std::string text;
    text.reserve(piece.size() + net::kWsReadSpareBytes);
    text.assign(piece);
    dxtrade::AtmosphereFrame frame = dxtrade::parse_atmosphere_frame(std::move(text));
    for (dxtrade::DxTradeMessage& message : frame.messages) {
      dxtrade::apply_message(state, std::move(message));
    }
    start = end + 1;
    traces.clear();
  }
  return 0;
}
