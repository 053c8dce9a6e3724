// PLACEHOLDER: the history probe is not written yet; this file is replaced
// by its real implementation.
#include "history_probe.hpp"

#include <cstdio>

namespace vexmoor::cli {

int run_history_probe(vexmoor::BrokerSession) {
  std::fputs("probe-history is not built yet\n", stderr);
  return 1;
}

}  // namespace vexmoor::cli
