// The client's opening bytes: "API\0", then a length-prefixed version text
// such as "v100..176" or "v176", optionally followed by a blank and options.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexmoor::tws_sim {

inline constexpr std::string_view kHandshakePrefix{"API\0", 4};

struct ClientVersionRange {
  int min_version = 0;
  int max_version = 0;
  std::string options;
};

std::optional<ClientVersionRange> parse_version_text(std::string_view text);

// The smaller of the client's maximum and the gateway's, when that still lies
// in the client's range and is a version the gateway can speak.
std::optional<int> negotiate_version(const ClientVersionRange& client, int gateway_version);

}  // namespace vexmoor::tws_sim
