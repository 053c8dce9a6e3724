// Prices and quantities in steps: how many decimals a figure needs, and
// rounding onto a grid without a binary tail (0.30000000000000004).
#pragma once

namespace vexmoor::price_steps {

// Decimals a figure needs to be written without loss, at most 12 (0.01: 2,
// 0.5: 1, 190: 0).
int decimals_of(double value);

// `value` rounded to `decimals` places.
double rounded(double value, int decimals);

// `value` rounded to the nearest multiple of `step`, written with the
// step's decimals.
double onto_step(double value, double step);

}  // namespace vexmoor::price_steps
