// Instants for the risk rules' tests, written as UTC wall-clock times.
#pragma once

#include <cstdint>
#include <ctime>

namespace vexmoor::risk_test {

// Epoch milliseconds of a UTC wall-clock time.
inline std::int64_t utc_ms(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  return static_cast<std::int64_t>(timegm(&tm)) * 1000;
}

}  // namespace vexmoor::risk_test
