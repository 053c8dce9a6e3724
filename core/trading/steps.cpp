/*
 * Does step arithmetic in doubles and removes the binary error by rounding to the step's own
 * decimals. onto_step and in_steps take those from decimals_of, while is_multiple_of_step relies
 * on steps_in to snap near-whole quotients. A step that is divided by must not be zero.
 */
#include "trading/steps.hpp"

#include <algorithm>
#include <cmath>

namespace vexmoor::trading {
namespace {

// Relative allowance for a quotient of decimals that binary floating point
// cannot hold exactly.
constexpr double kAllowance = 1e-9;

}  // namespace

int decimals_of(double value) {
  if (!std::isfinite(value)) return 0;
  for (int decimals = 0; decimals <= 12; ++decimals) {
    const double scaled = value * std::pow(10.0, decimals);
    if (std::fabs(scaled - std::round(scaled)) < kAllowance * std::max(1.0, std::fabs(scaled)))
      return decimals;
  }
  return 12;
}

double rounded(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

double onto_step(double value, double step) {
  // 0.31 on a step of 0.1 is 3.1 units, so 3; 3 * 0.1 gives 0.30000000000000004, and rounding to
  // one decimal leaves 0.3.
  return rounded(std::round(value / step) * step, decimals_of(step));
}

double in_steps(double units, double step) { return rounded(units * step, decimals_of(step)); }

double steps_in(double quantity, double step) {
  const double units = quantity / step;
  const double nearest = std::round(units);
  return std::fabs(units - nearest) <= kAllowance * std::max(1.0, std::fabs(units)) ? nearest
                                                                                    : units;
}

bool is_multiple_of_step(double quantity, double step) {
  const double units = steps_in(quantity, step);
  // An exact comparison will do, since steps_in has already snapped.
  return units == std::round(units);
}

}  // namespace vexmoor::trading
