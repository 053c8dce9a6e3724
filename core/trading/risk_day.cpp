// The trading day of the risk rules and the windows in which opening orders
// wait, by the wall clock of their IANA zones (the date library's database).
#include <chrono>
#include <exception>

#include <date/tz.h>
#include <fmt/format.h>

#include "vexmoor/risk.hpp"

namespace vexmoor {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;

const date::time_zone* find_zone(const std::string& name) {
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

date::sys_time<milliseconds> instant(std::int64_t epoch_ms) {
  return date::sys_time<milliseconds>{milliseconds{epoch_ms}};
}

std::int64_t epoch_ms_of(date::sys_time<milliseconds> time) {
  return time.time_since_epoch().count();
}

int minute_of_day(const date::time_zone& zone, std::int64_t epoch_ms) {
  const auto local = zone.to_local(instant(epoch_ms));
  return static_cast<int>(date::floor<minutes>(local - date::floor<date::days>(local)).count());
}

}  // namespace

Result<TradingDay> trading_day(const ZonedTimeOfDay& day_starts, std::int64_t now_ms) {
  const date::time_zone* zone = find_zone(day_starts.zone);
  if (zone == nullptr) return Error::config(fmt::format("Unknown time zone {}", day_starts.zone));
  const auto now = instant(now_ms);
  // choose::earliest: of a time the clock passes twice, the first; a time
  // in a gap is the moment of the jump (the library's answer for both).
  const auto start_of = [&](date::local_days day) {
    return std::chrono::time_point_cast<milliseconds>(
        zone->to_sys(day + minutes{day_starts.minute_of_day}, date::choose::earliest));
  };
  auto day = date::floor<date::days>(zone->to_local(now));
  auto start = start_of(day);
  if (start > now) {
    day -= date::days{1};
    start = start_of(day);
  }
  auto end = start_of(day + date::days{1});
  // A zone that skipped a whole day (Pacific/Apia, 2011) may leave `end`
  // behind: the day runs to the next start after now.
  while (end <= now) {
    day += date::days{1};
    start = end;
    end = start_of(day + date::days{1});
  }
  return TradingDay{epoch_ms_of(start), epoch_ms_of(end)};
}

std::string zoned_time_text(std::int64_t epoch_ms, const std::string& zone_name) {
  const date::time_zone* zone = find_zone(zone_name);
  const auto time = date::floor<minutes>(instant(epoch_ms));
  if (zone == nullptr) return date::format("%Y-%m-%d %H:%M UTC", time);
  return date::format("%Y-%m-%d %H:%M %Z", date::make_zoned(zone, time));
}

std::optional<std::size_t> blocked_window_at(const std::vector<BlockedWindow>& windows,
                                             std::int64_t now_ms) {
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const BlockedWindow& window = windows[i];
    const date::time_zone* zone = find_zone(window.zone);
    if (zone == nullptr) continue;
    const int minute = minute_of_day(*zone, now_ms);
    const bool inside = window.from_minute < window.to_minute
                            ? minute >= window.from_minute && minute < window.to_minute
                            : minute >= window.from_minute || minute < window.to_minute;
    if (inside) return i;
  }
  return std::nullopt;
}

}  // namespace vexmoor
