// Prices and quantities in an instrument's steps (its tick, its quantity
// increment): how many decimals a figure needs, rounding onto a grid without
// a binary tail (0.30000000000000004), and whether a quantity is a whole
// number of steps.
#pragma once

namespace vexmoor::trading {

// Decimals a figure needs to be written without loss, at most 12 (0.01: 2,
// 0.5: 1, 190: 0).
int decimals_of(double value);

// `value` rounded to `decimals` places.
double rounded(double value, int decimals);

// `value` rounded to the nearest multiple of `step`, written with the
// step's decimals.
double onto_step(double value, double step);

// `units` steps of `step`, rounded to the step's decimals.
double in_steps(double units, double step);

// How many steps `quantity` is, allowing for the binary tail of a decimal
// (0.3 / 0.1 is 2.9999...); a whole number when it is a multiple.
double steps_in(double quantity, double step);

// Whether `quantity` is a whole number of steps of `step`.
bool is_multiple_of_step(double quantity, double step);

}  // namespace vexmoor::trading
