// The wall clock as the records and the journal count time: epoch
// milliseconds.
#pragma once

#include <chrono>
#include <cstdint>

namespace vexmoor {

inline std::int64_t epoch_ms_now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace vexmoor
