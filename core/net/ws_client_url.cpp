#include "net/ws_client_url.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/src.hpp>  // the one compiled copy of Boost.URL in the program
#include <boost/url/url.hpp>

namespace vexmoor::net {
namespace {

namespace urls = boost::urls;

Error build_failure(std::string_view description) {
  return Error::websocket("Failed to build WS request: " + std::string(description));
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool same_origin(const WsEndpoint& a, const WsEndpoint& b) {
  return a.tls == b.tls && iequals(a.host, b.host) && a.port == b.port;
}

Result<WsEndpoint> parse_ws_url(std::string_view url) {
  const auto parsed = urls::parse_uri(urls::string_view(url.data(), url.size()));
  if (!parsed) return build_failure(parsed.error().message());
  const urls::url_view& view = *parsed;
  WsEndpoint endpoint;
  const std::string_view scheme(view.scheme().data(), view.scheme().size());
  if (iequals(scheme, "wss")) {
    endpoint.tls = true;
  } else if (!iequals(scheme, "ws")) {
    return Error::websocket("Unsupported URL scheme: " + std::string(scheme));
  }
  if (!view.has_authority() || view.encoded_host().empty()) {
    return build_failure("the URL has no host");
  }
  endpoint.host = view.host_address();
  endpoint.host_is_ip =
      view.host_type() == urls::host_type::ipv4 || view.host_type() == urls::host_type::ipv6;
  endpoint.port = view.has_port() && !view.port().empty() ? std::string(view.port())
                  : endpoint.tls                          ? "443"
                                                          : "80";
  endpoint.target = std::string(view.encoded_target());
  if (endpoint.target.empty() || endpoint.target.front() != '/') {
    // Not insert(0, "/"): GCC 12 warns falsely (-Wrestrict) on it at -O2.
    endpoint.target = "/" + endpoint.target;
  }
  return endpoint;
}

Result<std::string> redirect_url(std::string_view current_url, std::string_view location) {
  const auto base = urls::parse_uri(urls::string_view(current_url.data(), current_url.size()));
  if (!base) return build_failure(base.error().message());
  const auto reference =
      urls::parse_uri_reference(urls::string_view(location.data(), location.size()));
  if (!reference) return build_failure(reference.error().message());
  urls::url target;
  if (const auto resolved = urls::resolve(*base, *reference, target); !resolved) {
    return build_failure(resolved.error().message());
  }
  target.remove_fragment();
  return std::string(target.buffer());
}

}  // namespace vexmoor::net
