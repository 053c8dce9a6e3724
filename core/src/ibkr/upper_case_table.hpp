// The Unicode upper-case mapping as data (generated: gen_upper_case_table.py).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexmoor::ibkr::upper_case {

// Code points first, first + stride, ... up to last map to themselves + delta.
struct UpperRun {
  char32_t first;
  char32_t last;
  std::int32_t stride;
  std::int32_t delta;
};

// A code point whose upper case is two or three code points (unused ones 0).
struct UpperSpecial {
  char32_t code_point;
  char32_t upper[3];
};

// Both sorted by code point, without overlaps.
extern const UpperRun kUpperRuns[];
extern const std::size_t kUpperRunCount;
extern const UpperSpecial kUpperSpecials[];
extern const std::size_t kUpperSpecialCount;

}  // namespace vexmoor::ibkr::upper_case
