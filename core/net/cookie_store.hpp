// The HTTP client's own cookie store, by the rules of RFC 6265: domain and
// host-only matching, default and explicit paths, Max-Age before Expires, and
// Secure cookies only over https. No public-suffix list is consulted.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/url_parts.hpp"

namespace vexmoor::net {

class CookieStore {
 public:
  using Clock = std::chrono::system_clock;

  // Takes one Set-Cookie header value received in answer to `request`.
  // Malformed cookies and cookies for a foreign domain are ignored.
  void store(const UrlParts& request, std::string_view set_cookie, Clock::time_point now);

  // The "name=value" pairs that a request to `url` carries, joined with ";",
  // longest path first, then oldest first; empty when none match.
  std::string header_value(const UrlParts& url, Clock::time_point now) const;

 private:
  struct Cookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path;
    bool host_only = true;
    bool secure = false;
    std::optional<Clock::time_point> expiry;  // absent: a session cookie
    std::uint64_t creation = 0;               // order of first storage
  };

  mutable std::mutex mutex_;  // guards the two members below, never held across I/O
  std::vector<Cookie> cookies_;
  std::uint64_t next_creation_ = 0;
};

}  // namespace vexmoor::net
