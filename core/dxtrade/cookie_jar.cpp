#include "dxtrade/cookie_jar.hpp"

#include <algorithm>
#include <cctype>

#include "net/http_text.hpp"

namespace vexmoor::dxtrade {
namespace {

std::string_view trim(std::string_view text) {
  const auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && is_space(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && is_space(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

}  // namespace

void CookieJar::merge_from_response(const net::HttpResponse& response) {
  for (const auto& [name, value] : response.headers) {
    if (net::equals_ignoring_case(name, "Set-Cookie")) merge_set_cookie(value);
  }
}

void CookieJar::merge_set_cookie(std::string_view set_cookie) {
  const std::string_view pair = set_cookie.substr(0, set_cookie.find(';'));
  const auto equals = pair.find('=');
  if (equals == std::string_view::npos) return;
  cookies.insert_or_assign(std::string(trim(pair.substr(0, equals))),
                           std::string(trim(pair.substr(equals + 1))));
}

std::string CookieJar::to_header_string() const {
  std::string header;
  for (const auto& [name, value] : cookies) {
    if (!header.empty()) header += "; ";
    header += name;
    header += '=';
    header += value;
  }
  return header;
}

}  // namespace vexmoor::dxtrade
