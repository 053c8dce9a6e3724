// Quantities in an instrument's steps: the close's half rounded down to
// them, and the check that an order's quantity is a multiple of them.
#pragma once

namespace vexmoor::trading {

// Decimals of a step such as 0.01 (2) or 0.5 (1); enough to print a
// multiple of it without a binary tail (0.30000000000000004).
int step_decimals(double step);

// `units` steps of `step`, rounded to the step's decimals.
double in_steps(double units, double step);

// How many steps `quantity` is, allowing for the binary tail of a decimal
// (0.3 / 0.1 is 2.9999...); a whole number when it is a multiple.
double steps_in(double quantity, double step);

// Whether `quantity` is a whole number of steps of `step`.
bool is_multiple_of_step(double quantity, double step);

}  // namespace vexmoor::trading
