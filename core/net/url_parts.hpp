// The pieces of an absolute http(s) URL that cookie and redirect rules look at.
#pragma once

#include <optional>
#include <string>

namespace vexmoor::net {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case; an IPv6 address keeps its brackets
  std::string port;    // the URL's port, else the scheme's default
  std::string path;    // "/" when the URL has none; never percent-decoded
};

// Absent when the text is not an absolute URL with a host.
std::optional<UrlParts> parse_url(const std::string& url);

// Same scheme, host and port.
bool same_origin(const UrlParts& a, const UrlParts& b);

}  // namespace vexmoor::net
