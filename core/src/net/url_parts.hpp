// The pieces of an absolute http(s) URL that cookie rules look at.
#pragma once

#include <optional>
#include <string>

namespace vexmoor::net {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case; an IPv6 address keeps its brackets
  std::string path;    // "/" when the URL has none; never percent-decoded
};

// Absent when the text is not an absolute URL with a host.
std::optional<UrlParts> parse_url(const std::string& url);

}  // namespace vexmoor::net
