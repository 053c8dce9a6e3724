// Host name resolution that gives up at a deadline. Asio's resolver cannot:
// its lookups run on a private thread that destroying the io_context joins,
// so a slow name server would hold the caller however short its wait.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <string>
#include <vector>

namespace vexmoor::net {

struct ResolvedAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
};

struct Resolution {
  int gai_error = 0;  // getaddrinfo's code; 0 on success
  bool timed_out = false;
  std::vector<ResolvedAddress> addresses;  // TCP addresses in the resolver's order
};

// getaddrinfo for TCP (any address family) under `deadline`. A numeric
// address is answered at once; a name's lookup runs on the C library's own
// helper thread, and one still running at the deadline is cancelled, or left
// to finish there and freed by a later call.
Resolution resolve_until(const std::string& host, const std::string& port,
                         std::chrono::steady_clock::time_point deadline);

}  // namespace vexmoor::net
