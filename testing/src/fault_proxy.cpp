/*
 * A loopback proxy between a client under test and a simulator that breaks chosen requests on
 * purpose. One thread accepts connections and gives each its own worker, which reads whole HTTP
 * requests or TWS frames, asks fault_for whether a rule applies, then forwards, cuts, delays or
 * answers in the simulator's place. Rule counters, open sockets and workers are shared under one
 * mutex. Shutdown relies on its order: the acceptor ends first, then tracked sockets are shut down
 * so that blocked reads return, and last the workers are joined.
 */
#include "vexmoor/testsupport/fault_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace vexmoor::testsupport {
namespace {

using namespace std::chrono_literals;

// How long a cut waits after the request went on, so that the simulator has
// acted on it before its connection closes too.
constexpr auto kSettleBeforeCut = 300ms;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The value of a header in a head (request or status line first), or empty.
std::string header_value(std::string_view head, std::string_view name) {
  // Searching a lowered copy makes names match in any case, while the value is cut from the
  // original head. The leading line break keeps the name from matching inside the first line or
  // another header's value. With the name "connection", a line "Connection: Close" gives "Close".
  const std::string lowered = lower(head);
  const std::string wanted = "\r\n" + lower(name) + ":";
  const auto at = lowered.find(wanted);
  if (at == std::string::npos) return {};
  auto start = at + wanted.size();
  const auto end = lowered.find("\r\n", start);
  while (start < end && (head[start] == ' ' || head[start] == '\t')) ++start;
  return std::string(head.substr(start, end - start));
}

bool write_all(int fd, std::string_view data) {
  // send may take only part of the data, so the rest is offered again; MSG_NOSIGNAL turns a closed
  // peer into a false return instead of a SIGPIPE that would by default end the test program.
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads more into `buffer`; false at the end or on a failure.
bool read_more(int fd, std::string& buffer) {
  char chunk[16384];
  const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
  if (got <= 0) return false;
  buffer.append(chunk, static_cast<std::size_t>(got));
  return true;
}

// Takes one head (up to the blank line) off the front of `buffer`.
std::optional<std::string> take_head(int fd, std::string& buffer) {
  // Bytes past the blank line stay in buffer: they are the start of the body or of the next
  // message, and the next read from this connection begins with them.
  for (;;) {
    const auto end = buffer.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::string head = buffer.substr(0, end + 4);
      buffer.erase(0, end + 4);
      return head;
    }
    if (!read_more(fd, buffer)) return std::nullopt;
  }
}

bool take_bytes(int fd, std::string& buffer, std::size_t count, std::string& out) {
  while (buffer.size() < count) {
    if (!read_more(fd, buffer)) return false;
  }
  out.append(buffer, 0, count);
  buffer.erase(0, count);
  return true;
}

// A chunked body, copied as it came, up to and including its last chunk.
bool take_chunked(int fd, std::string& buffer, std::string& out) {
  for (;;) {
    std::size_t line_end;
    while ((line_end = buffer.find("\r\n")) == std::string::npos) {
      if (!read_more(fd, buffer)) return false;
    }
    // The size line is hexadecimal: "1a" means 26 bytes, so the loop copies the 4 bytes of that
    // line with its line break and then 28, the data with its own.
    const std::size_t size = std::stoul(buffer.substr(0, line_end), nullptr, 16);
    if (!take_bytes(fd, buffer, line_end + 2, out)) return false;
    if (size == 0) {
      // Trailers, then the blank line.
      for (;;) {
        while ((line_end = buffer.find("\r\n")) == std::string::npos) {
          if (!read_more(fd, buffer)) return false;
        }
        const bool last = line_end == 0;
        if (!take_bytes(fd, buffer, line_end + 2, out)) return false;
        if (last) return true;
      }
    }
    if (!take_bytes(fd, buffer, size + 2, out)) return false;
  }
}

std::string status_answer(int status) {
  const std::string body =
      "<html><body>" + std::to_string(status) + " from the proxy</body></html>";
  return "HTTP/1.1 " + std::to_string(status) +
         " Proxy\r\nContent-Type: text/html\r\nConnection: close\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

struct FaultProxy::Impl {
  std::uint16_t upstream_port;
  std::vector<Rule> rules;
  Protocol protocol;
  int listen_fd = -1;
  std::uint16_t port = 0;
  std::atomic<bool> stopping{false};
  std::thread acceptor;

  mutable std::mutex mutex;  // guards the members below
  std::condition_variable stopped;
  std::vector<int> matched;  // per rule: matching requests seen
  std::vector<int> acted;    // per rule: requests acted on
  std::set<int> open_fds;
  std::vector<std::thread> workers;

  // The fault for a request, counting it against its rule.
  std::optional<Rule> fault_for(std::string_view method, std::string_view target) {
    std::lock_guard lock(mutex);
    for (std::size_t i = 0; i < rules.size(); ++i) {
      const Rule& rule = rules[i];
      if (rule.method != method || !target.starts_with(rule.path_prefix)) continue;
      if (rule.exact_path && target != rule.path_prefix) continue;
      // Counts matching requests, including those let through. With skip 1 and times 1, the first
      // request has seen 0 and goes past this rule, the second has seen 1 and gets the fault, and
      // the third finds acted at 1 and goes past. A negative times sets no limit.
      const int seen = matched[i]++;
      // A rule that waits or is spent leaves the request to the next one.
      if (seen < rule.skip) continue;
      if (rule.times >= 0 && acted[i] >= rule.times) continue;
      ++acted[i];
      return rule;
    }
    return std::nullopt;
  }

  void track(int fd) {
    std::lock_guard lock(mutex);
    open_fds.insert(fd);
  }

  void forget_and_close(int& fd) {
    if (fd < 0) return;
    {
      std::lock_guard lock(mutex);
      // The number leaves open_fds before the close, because the system may hand it out again at
      // once and cut_all would then shut down an unrelated socket. Setting fd to -1 afterwards
      // makes a second call do nothing.
      open_fds.erase(fd);
    }
    ::close(fd);
    fd = -1;
  }

  // Waits `delay`, or less when the proxy stops.
  void pause_for(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex);
    stopped.wait_for(lock, delay, [this] { return stopping.load(); });
  }

  void accept_loop() {
    while (!stopping) {
      const int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) break;
      std::lock_guard lock(mutex);
      if (stopping) {
        ::close(client);
        break;
      }
      open_fds.insert(client);
      workers.emplace_back([this, client] {
        if (protocol == Protocol::Http) {
          serve_http(client);
        } else {
          serve_tws(client);
        }
      });
    }
  }

  // Copies both ways until either side ends.
  void tunnel(int client, int upstream, std::string pending_from_client,
              std::string pending_from_upstream) {
    // Bytes already read past the heads go first, or the stream would arrive with a gap.
    if (!write_all(upstream, pending_from_client) || !write_all(client, pending_from_upstream))
      return;
    char chunk[16384];
    for (;;) {
      pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
      // The 200 ms limit lets the loop notice stopping on a quiet connection.
      if (::poll(fds, 2, 200) < 0) return;
      if (stopping) return;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].revents == 0) continue;
        const ssize_t got = ::recv(fds[i].fd, chunk, sizeof chunk, 0);
        if (got <= 0) return;
        if (!write_all(fds[1 - i].fd, std::string_view(chunk, static_cast<std::size_t>(got))))
          return;
      }
    }
  }

  // One response from the simulator, whole, as it came.
  std::optional<std::string> read_response(int upstream, std::string& buffer,
                                           bool& upstream_closes) {
    auto head = take_head(upstream, buffer);
    if (!head) return std::nullopt;
    std::string response = *head;
    const std::string length = header_value(*head, "Content-Length");
    upstream_closes = lower(header_value(*head, "Connection")) == "close";
    // "HTTP/1.1 " is 9 characters, so the number starts at offset 9: 204 in "HTTP/1.1 204 No
    // Content".
    const int status = std::atoi(head->c_str() + 9);
    // These statuses have no body, whatever the headers say; waiting for one could hang.
    if (status == 101 || status == 204 || status == 304) return response;
    if (!length.empty()) {
      if (!take_bytes(upstream, buffer, std::stoul(length), response)) return std::nullopt;
    } else if (lower(header_value(*head, "Transfer-Encoding")).find("chunked") !=
               std::string::npos) {
      if (!take_chunked(upstream, buffer, response)) return std::nullopt;
    } else {
      // With no length given, the body runs until the simulator closes, so that connection cannot
      // be used again.
      while (read_more(upstream, buffer)) {
      }
      response += buffer;
      buffer.clear();
      upstream_closes = true;
    }
    return response;
  }

  void serve_http(int client) {
    int upstream = -1;
    std::string from_client;
    std::string from_upstream;
    for (;;) {
      auto head = take_head(client, from_client);
      if (!head) break;
      std::string request = *head;
      const std::string length = header_value(*head, "Content-Length");
      if (!length.empty() && !take_bytes(client, from_client, std::stoul(length), request)) break;
      const auto first_space = head->find(' ');
      const auto second_space = head->find(' ', first_space + 1);
      const std::string method = head->substr(0, first_space);
      // "GET /orders HTTP/1.1" has spaces at 3 and 11, so the target is the 7 characters from
      // position 4. A query string stays part of it.
      const std::string target = head->substr(first_space + 1, second_space - first_space - 1);

      const std::optional<Rule> fault = fault_for(method, target);
      if (fault && fault->fault == Fault::CutBeforeForwarding) break;
      if (fault && fault->fault == Fault::AnswerStatus) {
        write_all(client, status_answer(fault->status));
        break;
      }
      // Opened only when a request is to be forwarded, and again after the simulator closed the
      // last one; leftover bytes of the old connection are dropped.
      if (upstream < 0) {
        upstream = connect_loopback(upstream_port);
        if (upstream < 0) break;
        from_upstream.clear();
        track(upstream);
      }
      if (!write_all(upstream, request)) break;
      // An upgrade ends request handling: the answer and all that follows are copied raw, so only
      // the two faults tested above can affect it.
      if (lower(header_value(*head, "Upgrade")) == "websocket") {
        tunnel(client, upstream, std::move(from_client), std::move(from_upstream));
        break;
      }
      bool upstream_closes = false;
      const auto response = read_response(upstream, from_upstream, upstream_closes);
      if (!response) break;
      // Having the whole response shows that the simulator handled the request; the client sees
      // only a closed connection.
      if (fault && fault->fault == Fault::CutAfterForwarding) break;
      if (fault && fault->fault == Fault::ForwardThenAnswerStatus) {
        write_all(client, status_answer(fault->status));
        break;
      }
      if (fault && fault->fault == Fault::DelayAnswer) pause_for(fault->delay);
      if (stopping || !write_all(client, *response)) break;
      if (upstream_closes) forget_and_close(upstream);
    }
    forget_and_close(upstream);
    forget_and_close(client);
  }

  // TWS: "API\0", then frames of a 4-byte big-endian length and fields
  // ended by NUL; the first field of a client message is its id.
  void serve_tws(int client) {
    int upstream = connect_loopback(upstream_port);
    if (upstream < 0) {
      forget_and_close(client);
      return;
    }
    track(upstream);
    std::atomic<bool> answers_dropped{false};
    std::thread answers([&] {
      char chunk[16384];
      for (;;) {
        const ssize_t got = ::recv(upstream, chunk, sizeof chunk, 0);
        if (got <= 0) break;
        // Goes on reading while dropping, so the simulator's writes do not stall.
        if (answers_dropped) continue;
        if (!write_all(client, std::string_view(chunk, static_cast<std::size_t>(got)))) break;
      }
      ::shutdown(client, SHUT_RDWR);
    });
    std::string buffer;
    std::string prefix;
    bool ok = take_bytes(client, buffer, 4, prefix) && write_all(upstream, prefix);
    while (ok && !stopping) {
      std::string length_bytes;
      if (!take_bytes(client, buffer, 4, length_bytes)) break;
      std::uint32_t length = 0;
      std::memcpy(&length, length_bytes.data(), 4);
      length = ntohl(length);
      std::string payload;
      if (!take_bytes(client, buffer, length, payload)) break;
      const std::string id = payload.substr(0, payload.find('\0'));
      // A TWS message has no path, so only rules with an empty path_prefix can match. A fault
      // other than the two cuts is counted, but the frame goes on unchanged.
      const std::optional<Rule> fault = fault_for(id, "");
      if (fault && fault->fault == Fault::CutBeforeForwarding) break;
      // Dropped from before the request goes: an answer quick enough to beat
      // a flag set afterwards would otherwise reach the client.
      if (fault && fault->fault == Fault::CutAfterForwarding) answers_dropped = true;
      if (!write_all(upstream, length_bytes + payload)) break;
      if (fault && fault->fault == Fault::CutAfterForwarding) {
        // The gateway has it; nothing of what it answers gets back.
        pause_for(kSettleBeforeCut);
        break;
      }
    }
    ::shutdown(upstream, SHUT_RDWR);
    ::shutdown(client, SHUT_RDWR);
    // The shutdowns above wake the other thread's recv; it must end before the descriptors are
    // closed, as it still uses both.
    answers.join();
    forget_and_close(upstream);
    forget_and_close(client);
  }
};

FaultProxy::FaultProxy(std::uint16_t upstream_port, std::vector<Rule> rules, Protocol protocol)
    : impl_(std::make_unique<Impl>()) {
  impl_->upstream_port = upstream_port;
  impl_->rules = std::move(rules);
  impl_->protocol = protocol;
  // One counter per rule, sized before the acceptor starts because fault_for indexes them by rule.
  impl_->matched.assign(impl_->rules.size(), 0);
  impl_->acted.assign(impl_->rules.size(), 0);
  impl_->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(impl_->listen_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(impl_->listen_fd, 64) != 0) {
    throw std::runtime_error("fault proxy: cannot listen on 127.0.0.1");
  }
  // The bind left the port at 0, so the system picked one; getsockname tells which.
  socklen_t length = sizeof address;
  ::getsockname(impl_->listen_fd, reinterpret_cast<sockaddr*>(&address), &length);
  impl_->port = ntohs(address.sin_port);
  impl_->acceptor = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

FaultProxy::~FaultProxy() {
  impl_->stopping = true;
  impl_->stopped.notify_all();
  ::shutdown(impl_->listen_fd, SHUT_RDWR);
  // After this join no new worker can appear, so cut_all and the swap below see them all.
  impl_->acceptor.join();
  ::close(impl_->listen_fd);
  cut_all();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(impl_->mutex);
    // Moved out so the joins run without the mutex, which workers need in forget_and_close to
    // finish.
    workers.swap(impl_->workers);
  }
  for (auto& worker : workers) worker.join();
}

std::uint16_t FaultProxy::port() const { return impl_->port; }

std::string FaultProxy::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

// A copy, in the order of the rules; a count goes up when a rule is chosen, before its fault is
// carried out.
std::vector<int> FaultProxy::acted() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->acted;
}

// Uses shutdown rather than close, so blocked reads return while the workers keep ownership of the
// descriptors. The listening socket is not in the set, so a running proxy still accepts new
// connections afterwards.
void FaultProxy::cut_all() {
  std::lock_guard lock(impl_->mutex);
  for (const int fd : impl_->open_fds) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace vexmoor::testsupport
