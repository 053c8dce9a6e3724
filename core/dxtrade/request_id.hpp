// Request ids of the platform's web page: "gwt-uid-NNNN-<suffix>".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexmoor::dxtrade {

using UuidBytes = std::array<std::uint8_t, 16>;

// A fresh random version-4 UUID.
UuidBytes random_uuid();
// Lower-case 8-4-4-4-12 text.
std::string uuid_text(const UuidBytes& uuid);

// "gwt-uid-" + (uuid read as a big-endian 128-bit number mod 9000 + 1000)
// + "-" + suffix.
std::string request_id(const UuidBytes& uuid, std::string_view suffix);

}  // namespace vexmoor::dxtrade
