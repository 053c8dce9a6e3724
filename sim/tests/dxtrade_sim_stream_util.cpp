#include "dxtrade_sim_stream_util.hpp"

#include <gtest/gtest.h>

namespace dxsim_test {

Headers stream_headers(const SimProcess& sim, const WebSession& session) {
  return {{"Cookie", session.cookie}, {"Origin", sim.base_url()}};
}

std::size_t utf16_units(const std::string& text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte
    units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::vector<std::string> messages_of(const std::string& frame) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < frame.size()) {
    const auto bar = frame.find('|', at);
    if (bar == std::string::npos) {
      ADD_FAILURE() << "no length prefix at " << at << " in " << frame;
      return out;
    }
    const std::size_t units = std::stoul(frame.substr(at, bar - at));
    std::size_t end = bar + 1;
    while (end < frame.size() && utf16_units(frame.substr(bar + 1, end - bar - 1)) < units) ++end;
    while (end < frame.size() && (static_cast<unsigned char>(frame[end]) & 0xC0) == 0x80) ++end;
    const std::string message = frame.substr(bar + 1, end - bar - 1);
    EXPECT_EQ(utf16_units(message), units) << frame;
    out.push_back(message);
    at = end;
  }
  return out;
}

Json single_message(const std::string& frame) {
  const auto messages = messages_of(frame);
  EXPECT_EQ(messages.size(), 1u) << frame;
  return messages.empty() ? Json() : Json::parse(messages[0]);
}

std::string type_of(const std::string& frame) { return single_message(frame).value("type", ""); }

bool is_handshake_frame(const std::string& frame) {
  if (frame.size() != 3 + 36 + 5 || frame.rfind("41|", 0) != 0 || frame.substr(39) != "|0|X|")
    return false;
  const std::string id = frame.substr(3, 36);
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = id[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return id[14] == '4' && std::string("89ab").find(id[19]) != std::string::npos;
}

void open_stream(WsClient& ws, const SimProcess& sim, const WebSession& session, bool tls) {
  ASSERT_EQ(ws.connect(sim.port(), stream_target(), stream_headers(sim, session), tls), "");
  const std::string first = ws.next_text();
  EXPECT_TRUE(is_handshake_frame(first)) << first;
}

void skip_burst(WsClient& ws, int frames) {
  for (int i = 0; i < frames; ++i) ws.next_text();
}

}  // namespace dxsim_test
