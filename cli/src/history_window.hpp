// The time window of the order-history request: from the last New York
// midnight at or before `now`, to `now`.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vexmoor::cli {

struct HistoryWindow {
  std::int64_t from_ms = 0;   // New York midnight, epoch milliseconds
  std::int64_t to_ms = 0;     // now, epoch milliseconds (fraction cut off)
  std::string midnight_text;  // "2025-01-15 00:00:00 EST"
  std::string now_text;       // "2025-01-15 12:34:56.789 +01:00"
};

using SysNanos = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// `local_offset` is the machine's UTC offset at `now`. Fails (empty optional
// text in `error`) only when the time-zone database lacks America/New_York.
struct HistoryWindowResult {
  bool ok = false;
  HistoryWindow window;
  std::string error;
};
HistoryWindowResult compute_history_window(SysNanos now, std::chrono::seconds local_offset);

// The local zone's UTC offset at `now`, as the C library sees it (it honours TZ).
std::chrono::seconds local_utc_offset(SysNanos now);

}  // namespace vexmoor::cli
