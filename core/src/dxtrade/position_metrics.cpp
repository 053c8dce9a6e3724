#include "dxtrade/position_metrics.hpp"

#include <charconv>
#include <cmath>

#include "dxtrade/messages.hpp"

namespace vexmoor::dxtrade {
namespace {

// A number, or a text that is one whole number (the platform writes some
// figures as text).
std::optional<double> figure(const nlohmann::json& entry, const char* key) {
  const auto found = entry.find(key);
  if (found == entry.end()) return std::nullopt;
  double value = 0.0;
  if (found->is_number()) {
    value = found->get<double>();
  } else if (found->is_string()) {
    const std::string& text = found->get_ref<const std::string&>();
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::string> name(const nlohmann::json& entry, const char* key) {
  const auto found = entry.find(key);
  if (found == entry.end() || found->is_null() || found->is_object() || found->is_array()) return std::nullopt;
  std::string text = value_to_string(*found);
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::vector<PositionMetric>> decode_position_metrics(const nlohmann::json& body) {
  const nlohmann::json* list = &body;
  if (body.is_object()) {
    const auto positions = body.find("positions");
    if (positions == body.end()) return std::nullopt;
    list = &*positions;
  }
  if (!list->is_array()) return std::nullopt;
  std::vector<PositionMetric> metrics;
  for (const nlohmann::json& entry : *list) {
    if (!entry.is_object()) continue;
    auto position = name(entry, "positionCode");
    if (!position) position = name(entry, "uid");
    const auto unrealized = figure(entry, "fpl");
    if (!position || !unrealized) continue;
    metrics.push_back({std::move(*position), name(entry, "symbol"), figure(entry, "quantity"), unrealized});
  }
  return metrics;
}

}  // namespace vexmoor::dxtrade
