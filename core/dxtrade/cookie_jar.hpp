// The session cookies as the adapter itself keeps them: one value per name,
// no attributes, nothing ever removed.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "net/http_client.hpp"

namespace vexmoor::dxtrade {

struct CookieJar {
  std::map<std::string, std::string> cookies;

  // Stores every Set-Cookie pair of the response, in order; a later value
  // replaces an earlier one, an empty value included. A header without "="
  // changes nothing.
  void merge_from_response(const net::HttpResponse& response);
  void merge_set_cookie(std::string_view set_cookie);

  // "name=value" pairs joined with "; "; empty for an empty jar.
  std::string to_header_string() const;
};

}  // namespace vexmoor::dxtrade
