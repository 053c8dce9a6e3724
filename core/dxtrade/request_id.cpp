#include "dxtrade/request_id.hpp"

#include <uuid/uuid.h>

#include <fmt/format.h>

namespace vexmoor::dxtrade {

UuidBytes random_uuid() {
  uuid_t raw;
  uuid_generate_random(raw);
  UuidBytes bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = raw[i];
  return bytes;
}

std::string uuid_text(const UuidBytes& uuid) {
  uuid_t raw;
  for (std::size_t i = 0; i < uuid.size(); ++i) raw[i] = uuid[i];
  char text[37];
  uuid_unparse_lower(raw, text);
  return text;
}

std::string request_id(const UuidBytes& uuid, std::string_view suffix) {
  // The remainder of the 128-bit number, one byte at a time (Horner's rule).
  unsigned remainder = 0;
  for (const std::uint8_t byte : uuid) remainder = (remainder * 256 + byte) % 9000;
  return fmt::format("gwt-uid-{}-{}", remainder + 1000, suffix);
}

}  // namespace vexmoor::dxtrade
