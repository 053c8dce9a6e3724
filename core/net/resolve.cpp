#include "net/resolve.hpp"

#include <netdb.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

namespace vexmoor::net {
namespace {

using Clock = std::chrono::steady_clock;

// One asynchronous lookup; its texts and hints must live as long as it runs.
struct Lookup {
  std::string host;
  std::string port;
  addrinfo hints{};
  gaicb request{};

  bool running() { return gai_error(&request) == EAI_INPROGRESS; }
  ~Lookup() {
    if (request.ar_result != nullptr) freeaddrinfo(request.ar_result);
  }
};

// Lookups abandoned at their deadline that the C library could not cancel.
// Never destroyed: a helper thread may still write into one at exit.
struct Abandoned {
  std::mutex mutex;
  std::vector<Lookup*> lookups;
};
Abandoned& abandoned() {
  static auto* const list = new Abandoned;
  return *list;
}

void abandon(std::unique_ptr<Lookup> lookup) {
  Abandoned& list = abandoned();
  std::lock_guard lock(list.mutex);
  list.lookups.push_back(lookup.release());
}

void free_finished_abandoned() {
  Abandoned& list = abandoned();
  std::lock_guard lock(list.mutex);
  std::erase_if(list.lookups, [](Lookup* lookup) {
    if (lookup->running()) return false;
    delete lookup;
    return true;
  });
}

timespec until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
  if (left.count() <= 0) return {0, 0};
  return {static_cast<time_t>(left.count() / 1'000'000'000),
          static_cast<long>(left.count() % 1'000'000'000)};
}

void add_addresses(const addrinfo* entries, Resolution& resolution) {
  for (const addrinfo* entry = entries; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    ResolvedAddress address;
    std::memcpy(&address.address, entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    resolution.addresses.push_back(address);
  }
}

addrinfo tcp_hints(int flags) {
  addrinfo hints{};
  hints.ai_flags = flags;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  return hints;
}

// An address written as digits needs no lookup: getaddrinfo answers it at
// once, without the helper thread (which ThreadSanitizer cannot follow).
std::optional<Resolution> resolve_numeric(const std::string& host, const std::string& port) {
  const addrinfo hints = tcp_hints(AI_NUMERICHOST);
  addrinfo* entries = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &entries) != 0) return std::nullopt;
  Resolution resolution;
  add_addresses(entries, resolution);
  freeaddrinfo(entries);
  return resolution;
}

}  // namespace

Resolution resolve_until(const std::string& host, const std::string& port,
                         Clock::time_point deadline) {
  free_finished_abandoned();
  if (auto numeric = resolve_numeric(host, port)) return std::move(*numeric);
  auto lookup = std::make_unique<Lookup>();
  lookup->host = host;
  lookup->port = port;
  lookup->hints = tcp_hints(0);
  lookup->request.ar_name = lookup->host.c_str();
  lookup->request.ar_service = lookup->port.c_str();
  lookup->request.ar_request = &lookup->hints;

  Resolution resolution;
  gaicb* requests[] = {&lookup->request};
  if (const int started = getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr); started != 0) {
    resolution.gai_error = started;
    return resolution;
  }
  while (lookup->running() && Clock::now() < deadline) {
    const timespec left = until(deadline);
    gai_suspend(requests, 1, &left);  // returns early on completion or a signal
  }
  if (lookup->running()) {
    resolution.timed_out = true;
    if (gai_cancel(&lookup->request) == EAI_NOTCANCELED) abandon(std::move(lookup));
    return resolution;
  }
  resolution.gai_error = gai_error(&lookup->request);
  if (resolution.gai_error != 0) return resolution;
  add_addresses(lookup->request.ar_result, resolution);
  return resolution;
}

}  // namespace vexmoor::net
