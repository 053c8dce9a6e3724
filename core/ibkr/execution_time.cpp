/*
 * Converts between the times TWS writes and epoch milliseconds. Parsing reads the calendar fields
 * at fixed places, then lets the form choose the clock: a dash after the date means UTC, nothing
 * after the seconds means this machine's zone, and a name is looked up in the time zone database.
 * Each step that fails gives an empty optional, which the caller passes on.
 */
#include "ibkr/execution_time.hpp"

#include <charconv>
#include <chrono>
#include <ctime>
#include <exception>

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

namespace vexmoor::ibkr {
namespace {

struct WallClock {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// All `count` characters must belong to the number: "9:" fails instead of reading as 9, and so
// does " 9". A field that runs past the end gives nothing.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  const char* first = text.data() + at;
  const auto [end, error] = std::from_chars(first, first + count, value);
  if (error != std::errc() || end != first + count) return std::nullopt;
  return value;
}

// "yyyymmdd" then `separator`-ish text then "hh:mm:ss"; the rest after it.
std::optional<WallClock> wall_clock(std::string_view text, std::size_t time_at) {
  const auto year = digits(text, 0, 4), month = digits(text, 4, 2), day = digits(text, 6, 2);
  const auto hour = digits(text, time_at, 2), minute = digits(text, time_at + 3, 2),
             second = digits(text, time_at + 6, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // In bounds only because the seconds were read first, which proves that the text reaches time_at
  // + 8.
  if (text[time_at + 2] != ':' || text[time_at + 5] != ':') return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
      *second > 60)
    return std::nullopt;
  return WallClock{*year, *month, *day, *hour, *minute, *second};
}

// The result carries no zone. Its count is epoch time only when the fields are UTC; from_zone has
// to convert it.
date::local_seconds local_seconds_of(const WallClock& w) {
  return date::local_days{date::year{w.year} / w.month / w.day} + std::chrono::hours{w.hour} +
         std::chrono::minutes{w.minute} + std::chrono::seconds{w.second};
}

std::int64_t epoch_ms(std::chrono::seconds since_epoch) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

// This machine's local time (TZ honoured, which date's current_zone() is not).
std::optional<std::int64_t> from_local(const WallClock& w) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so March 2024 is 124 and 2.
  tm.tm_year = w.year - 1900;
  tm.tm_mon = w.month - 1;
  tm.tm_mday = w.day;
  tm.tm_hour = w.hour;
  tm.tm_min = w.minute;
  tm.tm_sec = w.second;
  // Lets mktime work out whether daylight saving time applies at that moment.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(t) * 1000;
}

std::optional<std::int64_t> from_zone(const WallClock& w, std::string_view zone) {
  try {
    const date::time_zone* found = date::locate_zone(zone);
    // When clocks go back, an hour occurs twice; the first one is taken. Without a choice, to_sys
    // would throw for such a time.
    const auto instant = found->to_sys(local_seconds_of(w), date::choose::earliest);
    return epoch_ms(instant.time_since_epoch());
  } catch (const std::exception&) {
    return std::nullopt;  // an unknown zone, or a moment the zone skips
  }
}

}  // namespace

std::optional<std::int64_t> parse_execution_time(std::string_view text) {
  // The shortest form has 8 characters of date, 1 separator and 8 of time, so text[8] can be read
  // below.
  if (text.size() < 17) return std::nullopt;
  if (text[8] == '-') {
    const auto w = wall_clock(text, 9);
    if (!w || text.size() != 17) return std::nullopt;
    return epoch_ms(local_seconds_of(*w).time_since_epoch());
  }
  std::size_t time_at = 8;
  while (time_at < text.size() && text[time_at] == ' ') ++time_at;
  // The time starts at 9 or 10, after one or two blanks; 8 means that no blank follows the date.
  if (time_at == 8 || time_at > 10) return std::nullopt;
  const auto w = wall_clock(text, time_at);
  if (!w) return std::nullopt;
  std::string_view rest = text.substr(std::min(text.size(), time_at + 8));
  if (rest.empty()) return from_local(*w);
  // Text joined to the seconds, as in "09:30:00Z", is refused and not taken for a zone.
  if (rest.front() != ' ') return std::nullopt;
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (rest.empty()) return from_local(*w);
  return from_zone(*w, rest);
}

std::string execution_filter_time(std::int64_t epoch_ms) {
  // Rounds down, so the filter never starts after the moment asked for: 1999 ms becomes second 1.
  // Whole seconds also keep a fraction out of %S.
  const auto seconds = date::floor<std::chrono::seconds>(std::chrono::milliseconds{epoch_ms});
  const date::sys_seconds instant{seconds};
  return date::format("%Y%m%d-%H:%M:%S", instant);
}

}  // namespace vexmoor::ibkr
