// One diagnostic line to standard error, written in one call so that lines of
// concurrent requests do not interleave. Lines carry server text, so control
// characters are replaced before they reach the terminal.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "vexmoor/terminal_text.hpp"

namespace vexmoor::dxtrade {

inline void write_trace(std::string_view line) {
  const std::string safe = terminal_safe_line(line);
  std::fwrite(safe.data(), 1, safe.size(), stderr);
}

}  // namespace vexmoor::dxtrade
