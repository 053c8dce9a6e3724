#include "since_date.hpp"

#include <charconv>
#include <ctime>

#include <fmt/format.h>

namespace vexmoor::cli {
namespace {

std::optional<int> number(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Local midnight of the day; TZ is honoured (mktime), a midnight that a
// clock change skips comes out as the first moment of the day.
std::optional<std::int64_t> local_midnight(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(t) * 1000;
}

std::string invalid(std::string_view text) {
  return fmt::format(
      "Invalid --since {}: give a day as YYYY-MM-DD, today or earlier, e.g. 2026-04-06", text);
}

}  // namespace

SinceDate local_today(std::int64_t now_ms) {
  const std::time_t now = static_cast<std::time_t>(now_ms / 1000);
  std::tm local{};
  localtime_r(&now, &local);
  const int year = local.tm_year + 1900, month = local.tm_mon + 1, day = local.tm_mday;
  return {local_midnight(year, month, day).value_or(now_ms),
          fmt::format("{:04}-{:02}-{:02}", year, month, day)};
}

SinceParse parse_since_date(std::string_view text, std::int64_t now_ms) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return {std::nullopt, invalid(text)};
  const auto year = number(text.substr(0, 4)), month = number(text.substr(5, 2)),
             day = number(text.substr(8, 2));
  if (!year || !month || !day || *year < 1970 || *month < 1 || *month > 12 || *day < 1 ||
      *day > days_in(*year, *month)) {
    return {std::nullopt, invalid(text)};
  }
  const SinceDate today = local_today(now_ms);
  if (text > std::string_view(today.text)) {
    return {std::nullopt,
            fmt::format("--since {} lies in the future: give today ({}) or an earlier day", text,
                        today.text)};
  }
  const auto midnight = local_midnight(*year, *month, *day);
  if (!midnight) return {std::nullopt, invalid(text)};
  return {SinceDate{*midnight, std::string(text)}, {}};
}

}  // namespace vexmoor::cli
