#include "ibkr/diagnostics.hpp"

#include <cstdio>
#include <string>

#include "vexmoor/terminal_text.hpp"

namespace vexmoor::ibkr {

void emit(const Diagnostics& sink, std::string_view line) {
  // The lines carry the gateway's own texts (its error messages), which
  // must not reach a terminal with control characters in them.
  const std::string safe = terminal_safe_line(line);
  if (sink) {
    sink(safe);
    return;
  }
  // One write per line, so that lines of different threads do not mix.
  std::fwrite(safe.data(), 1, safe.size(), stderr);
  std::fflush(stderr);
}

}  // namespace vexmoor::ibkr
