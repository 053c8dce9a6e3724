#include "handshake.hpp"

#include <algorithm>
#include <charconv>

#include "tws_sim/scenario.hpp"

namespace vexmoor::tws_sim {

namespace {

std::optional<int> parse_version(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty() || text.front() == '-') return std::nullopt;
  return value;
}

}  // namespace

std::optional<ClientVersionRange> parse_version_text(std::string_view text) {
  ClientVersionRange range;
  const std::size_t blank = text.find(' ');
  if (blank != std::string_view::npos) {
    range.options = std::string(text.substr(blank + 1));
    text = text.substr(0, blank);
  }
  if (text.size() < 2 || text.front() != 'v') return std::nullopt;
  text.remove_prefix(1);
  const std::size_t dots = text.find("..");
  const auto min_version = parse_version(text.substr(0, dots));
  const auto max_version =
      dots == std::string_view::npos ? min_version : parse_version(text.substr(dots + 2));
  if (!min_version || !max_version || *min_version > *max_version) return std::nullopt;
  range.min_version = *min_version;
  range.max_version = *max_version;
  return range;
}

std::optional<int> negotiate_version(const ClientVersionRange& client, int gateway_version) {
  const int version = std::min(client.max_version, gateway_version);
  if (version < client.min_version || version < kMinServerVersion) return std::nullopt;
  return version;
}

}  // namespace vexmoor::tws_sim
