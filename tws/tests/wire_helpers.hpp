// Building frames and field lists by hand, for the wire tests.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "decode.hpp"

namespace tws::test {

// The payload of the given fields, each NUL-terminated.
inline std::string payload(const std::vector<std::string>& fields) {
  std::string out;
  for (const auto& f : fields) {
    out += f;
    out.push_back('\0');
  }
  return out;
}

// A whole frame: 4-byte big-endian length, then the payload.
inline std::string frame(const std::vector<std::string>& fields) {
  const std::string body = payload(fields);
  const auto n = static_cast<unsigned>(body.size());
  std::string out;
  out.push_back(static_cast<char>((n >> 24) & 0xFF));
  out.push_back(static_cast<char>((n >> 16) & 0xFF));
  out.push_back(static_cast<char>((n >> 8) & 0xFF));
  out.push_back(static_cast<char>(n & 0xFF));
  return out + body;
}

// Views over owned field texts, as the decoder takes them.
inline std::vector<std::string_view> views(const std::vector<std::string>& fields) {
  return {fields.begin(), fields.end()};
}

// One message decoded from its fields, as sent at server version `sv`.
inline wire::Message decode_fields(const std::vector<std::string>& fields, int sv = 176) {
  const auto v = views(fields);
  return wire::decode(v, sv);
}

}  // namespace tws::test
