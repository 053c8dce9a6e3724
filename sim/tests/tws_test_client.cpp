#include "tws_test_client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <thread>

namespace tws_test {

namespace {

int remaining_ms(std::chrono::steady_clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      until - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

std::string big_endian(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i)
    bytes[static_cast<std::size_t>(i)] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
  return bytes;
}

}  // namespace

std::string frame_bytes(const Frame& fields) {
  std::string payload;
  for (const auto& field : fields) {
    payload += field;
    payload.push_back('\0');
  }
  return big_endian(static_cast<std::uint32_t>(payload.size())) + payload;
}

std::string handshake_bytes(std::string_view version_text) {
  return std::string("API\0", 4) + big_endian(static_cast<std::uint32_t>(version_text.size())) +
         std::string(version_text);
}

RawClient::RawClient(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) close();
}

RawClient::~RawClient() { close(); }

void RawClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void RawClient::send_bytes(std::string_view bytes) {
  while (fd_ >= 0 && !bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool RawClient::fill(std::chrono::steady_clock::time_point until) {
  if (fd_ < 0 || eof_) return false;
  pollfd p{fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, remaining_ms(until));
  if (ready <= 0) return false;
  char chunk[8192];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::optional<Frame> RawClient::read_frame(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (buffer_.size() >= 4) {
      std::uint32_t length = 0;
      for (int i = 0; i < 4; ++i)
        length = (length << 8) | static_cast<unsigned char>(buffer_[static_cast<std::size_t>(i)]);
      if (buffer_.size() >= 4 + std::size_t{length}) {
        const std::string payload = buffer_.substr(4, length);
        buffer_.erase(0, 4 + std::size_t{length});
        Frame fields;
        std::size_t begin = 0;
        while (begin < payload.size()) {
          const std::size_t end = payload.find('\0', begin);
          if (end == std::string::npos) break;
          fields.push_back(payload.substr(begin, end - begin));
          begin = end + 1;
        }
        return fields;
      }
    }
    if (!fill(until)) return std::nullopt;
  }
}

std::vector<Frame> RawClient::read_until(const std::string& msg_id,
                                         std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  std::vector<Frame> frames;
  while (auto frame = read_frame(std::chrono::milliseconds(remaining_ms(until)))) {
    frames.push_back(*frame);
    if (!frame->empty() && frame->front() == msg_id) break;
  }
  return frames;
}

bool RawClient::wait_for_close(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (fill(until)) {
  }
  return eof_;
}

std::optional<Frame> RawClient::handshake(std::string_view version_text) {
  send_bytes(handshake_bytes(version_text));
  return read_frame();
}

std::vector<Frame> RawClient::start(std::int64_t client_id, std::string_view version_text) {
  if (!handshake(version_text)) return {};
  send_frame({"71", "2", std::to_string(client_id), ""});
  return barrier();
}

std::vector<Frame> RawClient::barrier() {
  send_frame({"49", "1"});
  return read_until("49");
}

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace tws_test
