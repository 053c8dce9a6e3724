// POSITION_METRICS: the per-position P&L the platform's stream sends. Its
// shape is not confirmed against a live platform here; this reads the one
// assumed (and that dxtrade-sim sends): the body an array of entries, or an
// object whose "positions" is one, each entry naming its position by
// "positionCode" (else "uid") and giving "fpl", the position's floating
// (unrealised) P&L, as a number or numeric text; "symbol" and "quantity"
// when present. Entries without a name or a figure are skipped.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vexmoor::dxtrade {

struct PositionMetric {
  std::string position;  // the position code, else the uid
  std::optional<std::string> symbol;
  std::optional<double> quantity;
  std::optional<double> unrealized;

  friend bool operator==(const PositionMetric&, const PositionMetric&) = default;
};

inline constexpr const char* kPositionMetricsType = "POSITION_METRICS";

// The entries of one message body; nothing when the body has neither shape.
std::optional<std::vector<PositionMetric>> decode_position_metrics(const nlohmann::json& body);

}  // namespace vexmoor::dxtrade
