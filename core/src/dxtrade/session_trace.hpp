// One diagnostic line to standard error, written in one call so that lines of
// concurrent requests do not interleave.
#pragma once

#include <cstdio>
#include <string_view>

namespace vexmoor::dxtrade {

inline void write_trace(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace vexmoor::dxtrade
