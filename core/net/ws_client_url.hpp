// WebSocket URLs: validation, the parts a connection needs, and redirect
// targets. Boost.URL's one compiled copy lives in ws_client_url.cpp.
#pragma once

#include <string>
#include <string_view>

#include "vexmoor/error.hpp"

namespace vexmoor::net {

struct WsEndpoint {
  bool tls = false;
  std::string host;    // for name resolution and TLS; an IPv6 address without brackets
  std::string port;    // the URL's port, else 80 (ws) or 443 (wss)
  std::string target;  // path and query as sent on the request line; "/" at least
  bool host_is_ip = false;
};

// Same scheme, host (without regard to case) and port.
bool same_origin(const WsEndpoint& a, const WsEndpoint& b);

// Error::WebSocket "Failed to build WS request: {}" when `url` is not a valid
// URI; the plain description for a scheme other than ws/wss.
Result<WsEndpoint> parse_ws_url(std::string_view url);

// The absolute URL a redirect's Location leads to from `current_url`, its
// scheme as given (only ws and wss then connect). Error::WebSocket when
// Location is not a valid URI reference.
Result<std::string> redirect_url(std::string_view current_url, std::string_view location);

}  // namespace vexmoor::net
