/*
 * Parses Set-Cookie values into a shared list and picks from it the cookies that a later request
 * carries. store builds the cookie in a local object and takes the lock just to merge it;
 * header_value filters under the same lock, then sorts and joins copies. Name, domain and path
 * together identify a cookie. Both methods judge expiry against the time the caller passes, and
 * header_value skips an expired entry without erasing it.
 */
#include "net/cookie_store.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include <curl/curl.h>

#include "net/http_text.hpp"

namespace vexmoor::net {
namespace {

using Clock = CookieStore::Clock;

bool is_ip_address(std::string_view host) {
  if (!host.empty() && host.front() == '[') return true;
  return !host.empty() && std::all_of(host.begin(), host.end(),
                                      [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// The suffix must start at a label boundary: for "example.com", "a.example.com" has a '.' at index
// 13 - 11 - 1 = 1 and matches, while "badexample.com" has 'd' at index 2 and does not. The size
// test keeps that index from wrapping below zero. Bytes are compared exactly, so both sides must
// be in the same case.
bool domain_matches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  if (is_ip_address(host) || host.size() <= domain.size()) return false;
  return host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool path_matches(std::string_view request_path, std::string_view cookie_path) {
  if (request_path == cookie_path) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  // The request path is longer than the cookie path here, so the index is in range. "/docs" covers
  // "/docs/a" but not "/docsearch".
  return cookie_path.ends_with('/') || request_path[cookie_path.size()] == '/';
}

// Drops the last segment and its slash: "/a/b" gives "/a", and "/a" gives "/".
std::string default_path(std::string_view request_path) {
  if (request_path.empty() || request_path.front() != '/') return "/";
  const auto last_slash = request_path.rfind('/');
  if (last_slash == 0) return "/";
  return std::string(request_path.substr(0, last_slash));
}

// Max-Age: an optional "-" and digits; anything else makes the attribute void.
std::optional<Clock::time_point> max_age_expiry(std::string_view value, Clock::time_point now) {
  if (value.empty()) return std::nullopt;
  const bool negative = value.front() == '-';
  const std::string_view digits = negative ? value.substr(1) : value;
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // The earliest time point lies before any current time, so store sees the cookie as expired and
  // removes its stored twin.
  if (negative) return Clock::time_point::min();
  std::int64_t seconds = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
  // Ten thousand years is "never" for a session; it also keeps the sum in range.
  constexpr std::int64_t kFarFuture = std::int64_t{10000} * 366 * 24 * 3600;
  if (error != std::errc{} || seconds > kFarFuture) seconds = kFarFuture;
  if (seconds == 0) return Clock::time_point::min();
  return now + std::chrono::seconds(seconds);
}

std::optional<Clock::time_point> expires_expiry(std::string_view value) {
  const std::string text(value);
  const time_t parsed = curl_getdate(text.c_str(), nullptr);
  // An unreadable date leaves the attribute void; curl_getdate also gives -1 when libcurl cannot
  // be loaded.
  if (parsed == -1) return std::nullopt;
  return Clock::from_time_t(parsed);
}

}  // namespace

void CookieStore::store(const UrlParts& request, std::string_view set_cookie,
                        Clock::time_point now) {
  // Control bytes could end or split our Cookie line on the wire.
  if (set_cookie.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return;
  const auto semicolon = set_cookie.find(';');
  const std::string_view pair = set_cookie.substr(0, semicolon);
  const auto equals = pair.find('=');
  if (equals == std::string_view::npos) return;
  const std::string_view name = trim_ows(pair.substr(0, equals));
  if (name.empty()) return;

  Cookie cookie;
  cookie.name = std::string(name);
  cookie.value = std::string(trim_ows(pair.substr(equals + 1)));
  cookie.domain = request.host;
  cookie.path = default_path(request.path);

  // Kept apart so that Max-Age wins whichever attribute comes first.
  std::optional<Clock::time_point> max_age;
  std::optional<Clock::time_point> expires;
  std::string_view attributes =
      semicolon == std::string_view::npos ? std::string_view{} : set_cookie.substr(semicolon + 1);
  while (!attributes.empty()) {
    const auto end = attributes.find(';');
    const std::string_view attribute = attributes.substr(0, end);
    attributes = end == std::string_view::npos ? std::string_view{} : attributes.substr(end + 1);
    const auto attribute_equals = attribute.find('=');
    const std::string key = to_lower(trim_ows(attribute.substr(0, attribute_equals)));
    const std::string_view value = attribute_equals == std::string_view::npos
                                       ? std::string_view{}
                                       : trim_ows(attribute.substr(attribute_equals + 1));
    if (key == "max-age") {
      if (auto expiry = max_age_expiry(value, now)) max_age = expiry;
    } else if (key == "expires") {
      if (auto expiry = expires_expiry(value)) expires = expiry;
    } else if (key == "domain") {
      std::string_view domain = value;
      if (domain.starts_with('.')) domain.remove_prefix(1);
      if (domain.empty()) continue;
      const std::string canonical = to_lower(domain);
      // Drops the whole cookie, not just the attribute: "a.example.com" may set "example.com" but
      // not "b.example.com".
      if (!domain_matches(request.host, canonical)) return;  // a cookie for someone else
      cookie.domain = canonical;
      cookie.host_only = false;
    } else if (key == "path") {
      if (!value.empty() && value.front() == '/') cookie.path = std::string(value);
    } else if (key == "secure") {
      // The name alone decides; even "Secure=false" sets it.
      cookie.secure = true;
    }
  }
  cookie.expiry = max_age ? max_age : expires;

  // Search and update share one lock, or two threads could both add the same cookie.
  std::lock_guard lock(mutex_);
  const auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& stored) {
    return stored.name == cookie.name && stored.domain == cookie.domain &&
           stored.path == cookie.path;
  });
  const bool expired = cookie.expiry && *cookie.expiry <= now;
  if (same != cookies_.end()) {
    if (expired) {
      cookies_.erase(same);
    } else {
      // An update keeps its place in the sending order.
      cookie.creation = same->creation;
      *same = std::move(cookie);
    }
  } else if (!expired) {
    cookie.creation = next_creation_++;
    cookies_.push_back(std::move(cookie));
  }
}

std::string CookieStore::header_value(const UrlParts& url, Clock::time_point now) const {
  std::vector<Cookie> matching;
  {
    std::lock_guard lock(mutex_);
    for (const Cookie& cookie : cookies_) {
      if (cookie.expiry && *cookie.expiry <= now) continue;
      if (cookie.host_only ? url.host != cookie.domain : !domain_matches(url.host, cookie.domain)) {
        continue;
      }
      if (!path_matches(url.path, cookie.path)) continue;
      if (cookie.secure && url.scheme != "https") continue;
      matching.push_back(cookie);
    }
  }
  // Creation numbers are unique, so equal path lengths still give a fixed order.
  std::stable_sort(matching.begin(), matching.end(), [](const Cookie& a, const Cookie& b) {
    if (a.path.size() != b.path.size()) return a.path.size() > b.path.size();
    return a.creation < b.creation;
  });
  std::string header;
  for (const Cookie& cookie : matching) {
    // Two matches give "a=1;b=2"; with none, perform_hop adds no Cookie line.
    if (!header.empty()) header += ';';
    header += cookie.name;
    header += '=';
    header += cookie.value;
  }
  return header;
}

}  // namespace vexmoor::net
