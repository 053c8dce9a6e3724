// Reading dxtrade-sim's push stream in tests: opening it the way the web page
// does, cutting frames into messages by their UTF-16 length prefixes.
#pragma once

#include "dxtrade_sim_process.hpp"
#include "dxtrade_sim_ws_client.hpp"

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace dxsim_test {

using Headers = std::vector<std::pair<std::string, std::string>>;

Headers stream_headers(const SimProcess& sim, const WebSession& session);

// Length of UTF-8 text in UTF-16 code units, counted independently of the
// simulator's own code.
std::size_t utf16_units(const std::string& text);

// Cuts a frame of "<len>|<message>" pieces; fails the test when the lengths
// do not add up to the frame exactly.
std::vector<std::string> messages_of(const std::string& frame);
// The one message of a frame, parsed; fails the test when there are more.
Json single_message(const std::string& frame);
std::string type_of(const std::string& frame);

// "41|<random version-4 UUID, lower case>|0|X|"
bool is_handshake_frame(const std::string& frame);

// Connects to the stream and checks the handshake frame.
void open_stream(WsClient& ws, const SimProcess& sim, const WebSession& session, bool tls = false);
void skip_burst(WsClient& ws, int frames = 6);

template <class Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(3)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return predicate();
}

}  // namespace dxsim_test
