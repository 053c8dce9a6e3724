// The date of `fills --since`: a calendar day in the local time zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexmoor::cli {

struct SinceDate {
  std::int64_t midnight_ms = 0;  // the day's local midnight, epoch milliseconds
  std::string text;              // "YYYY-MM-DD"
};

// "YYYY-MM-DD" as a day no later than the local day of `now_ms`; otherwise
// the one-line error that names the fix.
struct SinceParse {
  std::optional<SinceDate> date;
  std::string error;
};
SinceParse parse_since_date(std::string_view text, std::int64_t now_ms);

// The local day of `now_ms`.
SinceDate local_today(std::int64_t now_ms);

}  // namespace vexmoor::cli
