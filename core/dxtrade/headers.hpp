// The header sets that make our requests look like the platform's own web
// page, in the order the page's browser sends them.
#pragma once

#include <string>

#include "net/http_client.hpp"

namespace vexmoor::dxtrade {

// The user agent of a desktop Chrome on Linux, sent on every request.
inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/133.0.0.0 Safari/537.36";

// For the GET of the start page.
net::HeaderList page_headers();

// The JSON request sets. They differ only in which rows they carry.
enum class JsonHeaderSet {
  Login,   // no X-CSRF-Token, no tracking id
  Switch,  // X-CSRF-Token, no tracking id
  Auth,    // both: every request after login
};

struct JsonHeaderValues {
  std::string base_url;  // no trailing "/"
  std::string csrf_token;
  std::string tracking_id;
  std::string cookie;  // the jar's header string
};

net::HeaderList json_headers(JsonHeaderSet set, const JsonHeaderValues& values);

}  // namespace vexmoor::dxtrade
