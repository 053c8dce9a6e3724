/*
 * Runs a WebSocket server for tests on its own thread, over plain TCP or TLS, and lets a handler
 * drive the connection at byte level. The serving thread accepts one client at a time, wraps it in
 * a peer and calls the handler; the connection closes when the handler returns. Reads collect in
 * the peer's in_ buffer and are removed only once a whole request head or frame is there, so bytes
 * that arrive early wait for the next read. A handler normally reads the request, answers it with
 * accept() and then exchanges frames.
 */
#include "ws_test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace vexmoor::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll() takes a negative timeout as "wait forever".
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string tls_data_dir() { return VEXMOOR_WS_TLS_DATA_DIR; }

TlsFiles test_server_tls() {
  return {tls_data_dir() + "/server.pem", tls_data_dir() + "/server.key"};
}

// False means either a timeout or the end of the connection; eof_ tells the two apart and, once
// set, stays set.
bool WsPeer::fill(std::chrono::milliseconds timeout) {
  if (eof_) return false;
  char chunk[65536];
  // Bytes OpenSSL has already decrypted no longer make the socket readable, so polling for them
  // could time out with data at hand.
  if (!(ssl_ && SSL_pending(ssl_) > 0)) {
    pollfd pfd{fd_, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(timeout.count())) <= 0) return false;
  }
  const long got = ssl_ ? SSL_read(ssl_, chunk, sizeof chunk) : ::recv(fd_, chunk, sizeof chunk, 0);
  if (got <= 0) {
    eof_ = true;
    return false;
  }
  in_.append(chunk, static_cast<std::size_t>(got));
  return true;
}

// Waits until in_ holds at least this many bytes, without consuming them. The deadline is shared
// by all the reads, so a slow trickle cannot extend it.
bool WsPeer::need(std::size_t bytes, Clock::time_point deadline) {
  while (in_.size() < bytes) {
    if (!fill(std::chrono::milliseconds(remaining_ms(deadline)))) return false;
  }
  return true;
}

std::string WsPeer::read_request(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::size_t end;
  while ((end = in_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill(std::chrono::milliseconds(remaining_ms(deadline)))) return {};
  }
  std::string head = in_.substr(0, end + 4);
  // Frames sent right behind the request stay buffered for read_frame().
  in_.erase(0, end + 4);
  return head;
}

// The search starts at the first line break, which skips the request line. Names compare without
// regard to ASCII case; the first match wins, and a missing header gives an empty string.
std::string WsPeer::header(const std::string& request, std::string_view name) {
  std::size_t pos = request.find("\r\n");
  while (pos != std::string::npos && pos + 2 < request.size()) {
    const std::size_t start = pos + 2;
    const std::size_t end = request.find("\r\n", start);
    const std::string line = request.substr(start, end - start);
    const std::size_t colon = line.find(':');
    if (colon == name.size()) {
      bool same = true;
      for (std::size_t i = 0; i < colon; ++i) same = same && lower(line[i]) == lower(name[i]);
      if (same) {
        std::size_t value = colon + 1;
        while (value < line.size() && line[value] == ' ') ++value;
        return line.substr(value);
      }
    }
    pos = end;
  }
  return {};
}

// Hashes the key as the text received, not base64-decoded, joined to the protocol's fixed GUID.
// The 20-byte digest encodes to 28 characters, and the returned length leaves out the terminating
// NUL.
std::string WsPeer::accept_value(std::string_view key) {
  const std::string input = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  unsigned char encoded[64];
  const int length = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
}

void WsPeer::accept(const std::string& request) {
  write_raw(
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: " +
      accept_value(header(request, "Sec-WebSocket-Key")) + "\r\n\r\n");
}

// One call may take only part of the bytes, so the rest is offered again until nothing is left.
void WsPeer::write_raw(std::string_view bytes) {
  while (!bytes.empty()) {
    const long sent = ssl_ ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()))
                           : ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;  // the client is gone; the test sees it on its side
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Builds an unmasked frame, as a server sends them. Opcode and payload are not checked, so a test
// can also build frames that break the protocol.
std::string WsPeer::frame(std::uint8_t opcode, std::string_view payload, bool fin) {
  std::string out;
  out += static_cast<char>((fin ? 0x80 : 0x00) | opcode);
  const std::uint64_t size = payload.size();
  // The shortest length form is used: 125 fits in the one byte, 300 becomes 126, 0x01, 0x2C, and
  // 65536 becomes 127 followed by eight bytes, high byte first.
  if (size < 126) {
    out += static_cast<char>(size);
  } else if (size <= 0xFFFF) {
    out += static_cast<char>(126);
    out += static_cast<char>(size >> 8);
    out += static_cast<char>(size & 0xFF);
  } else {
    out += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xFF);
  }
  out.append(payload);
  return out;
}

// The code goes high byte first, so 1000 is sent as 0x03 0xE8; without one the close frame has an
// empty payload.
void WsPeer::send_close(std::optional<std::uint16_t> code) {
  std::string payload;
  if (code) {
    payload += static_cast<char>(*code >> 8);
    payload += static_cast<char>(*code & 0xFF);
  }
  write_raw(frame(0x8, payload));
}

// Nothing leaves in_ until the frame is complete, so after a timeout a later call parses it again
// from its first byte.
std::optional<WsFrame> WsPeer::read_frame(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  if (!need(2, deadline)) return std::nullopt;
  // Plain char may be signed; without the cast a byte such as 0xC8 would spoil the length when
  // widened.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(in_[i]); };
  WsFrame result;
  result.fin = (byte(0) & 0x80) != 0;
  result.opcode = byte(0) & 0x0F;
  result.masked = (byte(1) & 0x80) != 0;
  std::uint64_t size = byte(1) & 0x7F;
  std::size_t offset = 2;
  if (size == 126 || size == 127) {
    const std::size_t width = size == 126 ? 2 : 8;
    if (!need(2 + width, deadline)) return std::nullopt;
    size = 0;
    for (std::size_t i = 0; i < width; ++i) size = (size << 8) | byte(2 + i);
    offset += width;
  }
  // The four mask bytes sit between the length and the payload.
  const std::size_t mask_at = offset;
  if (result.masked) offset += 4;
  if (!need(offset + size, deadline)) return std::nullopt;
  result.payload = in_.substr(offset, size);
  if (result.masked) {
    for (std::size_t i = 0; i < result.payload.size(); ++i) {
      result.payload[i] = static_cast<char>(result.payload[i] ^ in_[mask_at + i % 4]);
    }
  }
  in_.erase(0, offset + size);
  return result;
}

// Throws away whatever the client still sends, including bytes already buffered, until the
// connection ends or time runs out.
bool WsPeer::wait_eof(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!eof_) {
    if (remaining_ms(deadline) == 0) return false;
    if (!fill(std::chrono::milliseconds(remaining_ms(deadline))) && !eof_) return false;
    in_.clear();
  }
  return true;
}

WsTestServer::WsTestServer(Handler handler, std::optional<TlsFiles> tls, const std::string& address)
    : handler_(std::move(handler)), address_(address) {
  if (tls) {
    // OpenSSL writes with send() without MSG_NOSIGNAL: a client that hangs
    // up first must not end the whole test program with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    tls_ = SSL_CTX_new(TLS_server_method());
    if (!tls_ || SSL_CTX_use_certificate_chain_file(tls_, tls->certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_, tls->private_key.c_str(), SSL_FILETYPE_PEM) != 1) {
      // The destructor does not run when the constructor throws, so the context is freed here.
      SSL_CTX_free(tls_);
      throw std::runtime_error("cannot load the test TLS material from " + tls->certificate);
    }
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The zeroed port lets the system pick a free one, which getsockname() reads back below.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  ::inet_pton(AF_INET, address_.c_str(), &addr.sin_addr);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0) {
    throw std::runtime_error("cannot listen on " + address_);
  }
  socklen_t length = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &length);
  port_ = ntohs(addr.sin_port);
  // Started last, since serve() uses the listening socket and the TLS context at once.
  thread_ = std::thread([this] { serve(); });
}

// The thread is joined before the socket and context it uses are released. A handler still running
// has to return first.
WsTestServer::~WsTestServer() {
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
  if (tls_) SSL_CTX_free(tls_);
}

std::string WsTestServer::url(std::string_view target) const {
  return std::string(tls_ ? "wss://" : "ws://") + address_ + ":" + std::to_string(port_) +
         std::string(target);
}

void WsTestServer::serve() {
  while (!stop_) {
    pollfd pfd{listen_fd_, POLLIN, 0};
    // The short timeout lets an idle loop notice stop_ within about 20 ms.
    if (poll(&pfd, 1, 20) <= 0) continue;
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    // Counted before the TLS handshake, so clients that reject the certificate count too.
    ++connections_;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    SSL* ssl = nullptr;
    bool ready = true;
    if (tls_) {
      ssl = SSL_new(tls_);
      SSL_set_fd(ssl, fd);
      ready = SSL_accept(ssl) == 1;  // fails when the client rejects the certificate
      // OpenSSL keeps errors in a per-thread queue; a failed handshake must not leave any for the
      // next connection.
      ERR_clear_error();
    }
    if (ready) {
      WsPeer peer(fd, ssl);
      handler_(peer);
    }
    // No TLS shutdown is sent here; unless the handler did so, the client just sees the TCP
    // connection end. SSL_free() leaves the descriptor open, hence the separate close.
    if (ssl) SSL_free(ssl);
    ::close(fd);
  }
}

}  // namespace vexmoor::testing
