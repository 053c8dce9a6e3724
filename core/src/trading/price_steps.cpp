#include "trading/price_steps.hpp"

#include <algorithm>
#include <cmath>

namespace vexmoor::price_steps {

int decimals_of(double value) {
  if (!std::isfinite(value)) return 0;
  for (int decimals = 0; decimals <= 12; ++decimals) {
    const double scaled = value * std::pow(10.0, decimals);
    if (std::fabs(scaled - std::round(scaled)) < 1e-9 * std::max(1.0, std::fabs(scaled))) return decimals;
  }
  return 12;
}

double rounded(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

double onto_step(double value, double step) { return rounded(std::round(value / step) * step, decimals_of(step)); }

}  // namespace vexmoor::price_steps
