#include "ibkr/diagnostics.hpp"

#include <cstdio>

namespace vexmoor::ibkr {

void emit(const Diagnostics& sink, std::string_view line) {
  if (sink) {
    sink(line);
    return;
  }
  // One write per line, so that lines of different threads do not mix.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace vexmoor::ibkr
