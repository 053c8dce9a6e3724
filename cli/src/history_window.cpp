#include "history_window.hpp"

#include <ctime>
#include <exception>

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

namespace vexmoor::cli {
namespace {

using namespace std::chrono;

// Milliseconds since the epoch, the fraction cut off toward the past.
std::int64_t epoch_ms(SysNanos instant) {
  return date::floor<milliseconds>(instant).time_since_epoch().count();
}

// "YYYY-MM-DD HH:MM:SS" plus ".fff", ".ffffff" or ".fffffffff" only when the
// sub-second part is not zero, with the fewest digits that show it exactly.
std::string wall_clock_text(date::local_time<nanoseconds> local) {
  const auto day = date::floor<date::days>(local);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss<nanoseconds> time{local - day};
  std::string text =
      fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  time.hours().count(), time.minutes().count(), time.seconds().count());
  const auto nanos = time.subseconds().count();
  if (nanos == 0) return text;
  if (nanos % 1'000'000 == 0) return text + fmt::format(".{:03}", nanos / 1'000'000);
  if (nanos % 1'000 == 0) return text + fmt::format(".{:06}", nanos / 1'000);
  return text + fmt::format(".{:09}", nanos);
}

std::string offset_text(seconds offset) {
  const char sign = offset < seconds{0} ? '-' : '+';
  const auto magnitude = offset < seconds{0} ? -offset.count() : offset.count();
  return fmt::format("{}{:02}:{:02}", sign, magnitude / 3600, (magnitude % 3600) / 60);
}

}  // namespace

HistoryWindowResult compute_history_window(SysNanos now, seconds local_offset) {
  HistoryWindowResult result;
  try {
    const date::time_zone* new_york = date::locate_zone("America/New_York");
    // "Today" is New York's calendar date of `now`, so the window never starts
    // after `now`, whatever the machine's own zone.
    const auto new_york_now = date::make_zoned(new_york, now);
    const auto today = date::floor<date::days>(new_york_now.get_local_time());
    // New York changes its clocks at 02:00, so its midnight always exists once.
    const auto midnight = date::make_zoned(new_york, date::local_days{today});

    result.window.from_ms = epoch_ms(midnight.get_sys_time());
    result.window.to_ms = epoch_ms(now);
    result.window.midnight_text = wall_clock_text(date::local_time<nanoseconds>{
                                      midnight.get_local_time().time_since_epoch()}) +
                                  " " + midnight.get_info().abbrev;
    result.window.now_text =
        wall_clock_text(date::local_time<nanoseconds>{now.time_since_epoch() + local_offset}) +
        " " + offset_text(local_offset);
    result.ok = true;
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  return result;
}

seconds local_utc_offset(SysNanos now) {
  const std::time_t t = system_clock::to_time_t(date::floor<seconds>(now));
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return seconds{0};
  return seconds{local.tm_gmtoff};
}

}  // namespace vexmoor::cli
