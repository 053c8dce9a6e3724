// A raw-socket TWS client for the simulator's tests: hand-built frames, no
// client library, every read under a deadline so a silent gateway fails a test
// instead of hanging it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tws_test {

using Frame = std::vector<std::string>;
using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kReadDeadline = 5s;

std::string frame_bytes(const Frame& fields);
// "API\0", the length and the version text.
std::string handshake_bytes(std::string_view version_text);

class RawClient {
 public:
  // Connects to 127.0.0.1:port; check connected() before use.
  explicit RawClient(std::uint16_t port);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  void send_bytes(std::string_view bytes);
  void send_frame(const Frame& fields) { send_bytes(frame_bytes(fields)); }
  void close();

  // The next frame; nothing on end of stream (closed() is then true) or when
  // the deadline passes.
  std::optional<Frame> read_frame(std::chrono::milliseconds deadline = kReadDeadline);
  // Frames up to and including the first whose message id is `msg_id`.
  std::vector<Frame> read_until(const std::string& msg_id,
                                std::chrono::milliseconds deadline = kReadDeadline);
  // True when the gateway closes the stream within the deadline; bytes that
  // arrive before the end are kept in pending_bytes().
  bool wait_for_close(std::chrono::milliseconds deadline = kReadDeadline);
  bool closed() const { return eof_; }
  const std::string& pending_bytes() const { return buffer_; }

  // Handshake with `version_text`; returns the version answer frame.
  std::optional<Frame> handshake(std::string_view version_text = "v100..176");
  // Handshake and startApi; returns the greeting, read up to the answer of a
  // reqCurrentTime sent right after startApi.
  std::vector<Frame> start(std::int64_t client_id, std::string_view version_text = "v100..176");
  // Sends reqCurrentTime and returns what arrives up to its answer: answers
  // come in request order, so everything an earlier request caused is there.
  std::vector<Frame> barrier();

 private:
  // Reads more bytes; false on end of stream, error or deadline.
  bool fill(std::chrono::steady_clock::time_point until);

  int fd_ = -1;
  std::string buffer_;
  bool eof_ = false;
};

// The lines of a text file (the request log).
std::vector<std::string> read_lines(const std::string& path);

}  // namespace tws_test
