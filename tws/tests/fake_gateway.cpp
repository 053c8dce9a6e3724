#include "fake_gateway.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tws::test {

std::string frame_of(const Fields& fields) {
  std::string body;
  for (const auto& f : fields) {
    body += f;
    body.push_back('\0');
  }
  const auto n = static_cast<unsigned>(body.size());
  std::string out{static_cast<char>((n >> 24) & 0xFF), static_cast<char>((n >> 16) & 0xFF),
                  static_cast<char>((n >> 8) & 0xFF), static_cast<char>(n & 0xFF)};
  return out + body;
}

FakeGateway::FakeGateway(Options options) : options_(std::move(options)) {
  listen_fd_ = ::socket(options_.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket");
  const int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (options_.ipv6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("bind");
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("bind");
  }
  // Set before listening, so that the accepted connection starts with it.
  if (options_.receive_buffer > 0)
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &options_.receive_buffer,
                 sizeof options_.receive_buffer);
  if (::listen(listen_fd_, 4) != 0) throw std::runtime_error("listen");
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&bound), &length);
  port_ = options_.ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                        : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  thread_ = std::thread(&FakeGateway::run, this);
}

FakeGateway::~FakeGateway() {
  stop_ = true;
  drop();
  thread_.join();
  ::close(listen_fd_);
}

std::string FakeGateway::address() const {
  return (options_.ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port_);
}

std::string FakeGateway::hello() {
  std::lock_guard lock(mutex_);
  return hello_;
}

Fields FakeGateway::start_api() {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::seconds(5), [&] { return have_start_api_; });
  return start_api_;
}

std::optional<Fields> FakeGateway::next_request(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, timeout, [&] { return !requests_.empty(); })) return std::nullopt;
  Fields f = std::move(requests_.front());
  requests_.pop_front();
  return f;
}

std::vector<Fields> FakeGateway::pending_requests() {
  std::lock_guard lock(mutex_);
  std::vector<Fields> out(requests_.begin(), requests_.end());
  requests_.clear();
  return out;
}

void FakeGateway::set_responder(std::function<void(const Fields&, FakeGateway&)> responder) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

void FakeGateway::send_raw(const std::string& bytes) {
  std::lock_guard lock(write_mutex_);
  const int fd = client_fd_.load();
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void FakeGateway::send(const Fields& fields) { send_raw(frame_of(fields)); }

void FakeGateway::drop() {
  std::lock_guard lock(write_mutex_);
  const int fd = client_fd_.load();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

bool FakeGateway::wait_client_closed(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return client_closed_; });
}

bool FakeGateway::read_exact(std::string& out, std::size_t count) {
  out.clear();
  char buffer[4096];
  while (out.size() < count) {
    if (stop_) return false;
    const int limit = read_limit_.load();
    if (limit == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    const int fd = client_fd_.load();
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 50);
    if (stop_) return false;
    if (ready <= 0) continue;
    std::size_t want = std::min(sizeof buffer, count - out.size());
    if (limit > 0) want = std::min(want, static_cast<std::size_t>(limit));
    const ssize_t n = ::recv(fd, buffer, want, 0);
    if (n <= 0) return false;
    out.append(buffer, static_cast<std::size_t>(n));
    if (limit > 0) std::this_thread::sleep_for(read_interval_.load());
  }
  return true;
}

std::optional<Fields> FakeGateway::read_frame() {
  std::string header;
  if (!read_exact(header, 4)) return std::nullopt;
  const auto* h = reinterpret_cast<const unsigned char*>(header.data());
  const std::size_t length =
      (std::size_t{h[0]} << 24) | (std::size_t{h[1]} << 16) | (std::size_t{h[2]} << 8) | h[3];
  std::string body;
  if (!read_exact(body, length)) return std::nullopt;
  Fields fields;
  std::size_t start = 0;
  while (start < body.size()) {
    const std::size_t nul = body.find('\0', start);
    if (nul == std::string::npos) {
      fields.push_back(body.substr(start));
      break;
    }
    fields.push_back(body.substr(start, nul - start));
    start = nul + 1;
  }
  return fields;
}

void FakeGateway::run() {
  int fd = -1;
  while (!stop_ && fd < 0) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }
  if (fd < 0) return;
  client_fd_ = fd;
  const auto finish = [&] {
    {
      std::lock_guard lock(mutex_);
      client_closed_ = true;
    }
    changed_.notify_all();
    std::lock_guard lock(write_mutex_);
    client_fd_ = -1;
    ::close(fd);
  };
  if (options_.handshake == Handshake::CloseAtOnce) return finish();

  std::string prefix, length, version;
  if (!read_exact(prefix, 4) || !read_exact(length, 4)) return finish();
  const auto* l = reinterpret_cast<const unsigned char*>(length.data());
  if (!read_exact(version, (std::size_t{l[0]} << 24) | (std::size_t{l[1]} << 16) |
                               (std::size_t{l[2]} << 8) | l[3]))
    return finish();
  {
    std::lock_guard lock(mutex_);
    hello_ = prefix + length + version;
  }
  if (options_.handshake == Handshake::Silent) {
    std::string ignored;
    read_exact(ignored, 1);
    return finish();
  }
  const std::string sv = options_.version_answer.empty() ? std::to_string(options_.server_version)
                                                         : options_.version_answer;
  for (const auto& f : options_.before_version) send(f);
  send({sv, "20240229 12:41:55 Greenwich Mean Time"});
  auto start = read_frame();
  if (!start) return finish();
  {
    std::lock_guard lock(mutex_);
    start_api_ = *start;
    have_start_api_ = true;
  }
  changed_.notify_all();
  const bool with_json = options_.server_version >= 166;
  const auto notice = [&](const std::string& id, const std::string& code, const std::string& text) {
    Fields f{"4", "2", id, code, text};
    if (with_json) f.push_back("");
    return f;
  };
  if (options_.handshake == Handshake::ClientIdInUse) {
    send(notice(
        "-1", "326",
        "Unable to connect as the client id is already in use. Retry with a unique client id."));
    return finish();
  }
  if (options_.handshake == Handshake::Normal) {
    send({"15", "1", options_.accounts});
    send({"9", "1", std::to_string(options_.next_valid_id)});
    send(notice("-1", "2104", "Market data farm connection is OK:usfarm"));
  }
  while (auto request = read_frame()) {
    std::function<void(const Fields&, FakeGateway&)> responder;
    {
      std::lock_guard lock(mutex_);
      responder = responder_;
      if (!responder) requests_.push_back(*request);
    }
    if (responder) {
      responder(*request, *this);
    } else {
      changed_.notify_all();
    }
  }
  finish();
}

Fields open_order_176(int order_id, const std::string& symbol, const std::string& status) {
  const std::string max = "1.7976931348623157E308";
  return {"5",          std::to_string(order_id),
          "265598",     symbol,
          "STK",        "",
          "0",          "?",
          "",           "SMART",
          "USD",        symbol,
          "NMS",        "BUY",
          "10",         "LMT",
          "150.25",     "0.0",
          "DAY",        "",
          "DU1234567",  "O",
          "0",          "",
          "2001",       "1518189976",
          "0",          "0",
          "0",          "",
          "",           "",
          "",           "",
          "",           "",
          "",           "0",
          "",           "",
          "0",          "",
          "-1",         "0",
          "",           "",
          "",           "",
          "",           "2147483647",
          "0",          "0",
          "0",          "",
          "3",          "0",
          "0",          "",
          "0",          "0",
          "",           "0",
          "None",       "",
          "0",          "",
          "",           "",
          "?",          "0",
          "0",          "",
          "0",          "0",
          "",           "",
          "",           "",
          "",           "0",
          "0",          "0",
          "",           "",
          max,          "",
          "0",          "",
          "IB",         "0",
          "0",          "",
          "0",          "0",
          status,       max,
          max,          max,
          max,          max,
          max,          "",
          "",           "",
          max,          max,
          max,          "",
          "",           "0",
          "0",          "0",
          "None",       max,
          max,          max,
          max,          max,
          max,          "0",
          "",           "",
          "",           "0.0",
          "1",          "0",
          "0",          "0",
          "2147483647", "2147483647",
          "0",          "2147483647",
          "2147483647", max,
          max,          max};
}

Fields order_status_176(int order_id, const std::string& status) {
  return {"3", std::to_string(order_id), status, "0", "10", "0", "1518189976", "0", "0", "2001", "",
          "0"};
}

Fields position_row(const std::string& account, int con_id, const std::string& symbol,
                    const std::string& qty) {
  return {"61",   "3",   account,  std::to_string(con_id),
          symbol, "STK", "",       "0.0",
          "",     "",    "NASDAQ", "USD",
          symbol, "NMS", qty,      "150.5"};
}

Fields contract_data_176(int request_id, const std::string& symbol, int con_id) {
  return {"10",
          std::to_string(request_id),
          symbol,
          "STK",
          "",
          "0",
          "",
          "SMART",
          "USD",
          symbol,
          "NMS",
          "NMS",
          std::to_string(con_id),
          "0.01",
          "",
          "LMT,MKT",
          "SMART,NYSE",
          "1",
          "0",
          symbol + " INC",
          "NASDAQ",
          "",
          "Technology",
          "Computers",
          "Computers",
          "US/Eastern",
          "20260406:0400-20260406:2000",
          "",
          "",
          "",
          "0",
          "1",
          "",
          "",
          "26",
          "",
          "COMMON",
          "0.0001",
          "0.0001",
          "100"};
}

}  // namespace tws::test
