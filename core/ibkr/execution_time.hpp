// The time of an execution as TWS writes it, and the time of a filter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexmoor::ibkr {

// Epoch milliseconds of an execution's time text, in the forms TWS sends:
// "yyyymmdd  hh:mm:ss" (one or two blanks; the gateway's local time, taken
// as this machine's, as the gateway normally runs beside the client),
// "yyyymmdd hh:mm:ss <IANA zone>" (e.g. US/Eastern), and
// "yyyymmdd-hh:mm:ss" (UTC). Nothing for any other text or an unknown zone.
std::optional<std::int64_t> parse_execution_time(std::string_view text);

// The filter time of reqExecutions for a moment: "yyyymmdd-hh:mm:ss" in UTC.
std::string execution_filter_time(std::int64_t epoch_ms);

}  // namespace vexmoor::ibkr
