// HTTP requests and responses as the platform logic sees them: plain values,
// with the request headers in wire order and their original spelling.
#pragma once

#include "scenario.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dxsim {

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  HeaderList headers;  // wire order, names as spelled by the client
  std::string body;

  // Path part of the target (not decoded) and the decoded query members.
  std::string path() const;
  std::vector<std::pair<std::string, std::string>> query() const;
  std::optional<std::string> query_value(std::string_view name) const;

  // First header of that name (case-insensitive); absent when none.
  std::optional<std::string> header(std::string_view name) const;
  // Every cookie of every Cookie header, in order.
  std::vector<std::pair<std::string, std::string>> cookies() const;
};

struct HttpResponse {
  unsigned status = 200;
  HeaderList headers;  // besides Content-Length, which the server adds
  std::string body;
  int delay_ms = 0;   // wait before answering
  bool drop = false;  // close the connection instead of answering
};

// Percent-decodes a query component; "+" is a space, as servlet containers
// read query strings. Malformed escapes stay as they are.
std::string decode_query_component(std::string_view text);

bool iequals(std::string_view a, std::string_view b);

// A response with a JSON or plain body and its Content-Type.
HttpResponse json_response(unsigned status, const Json& body);
HttpResponse text_response(unsigned status, std::string body, std::string content_type);
// An error body of the form {"errorCode": ..., "message": ...}.
HttpResponse error_response(unsigned status, std::string_view code, std::string_view message);

}  // namespace dxsim
