// The order-history window over fixed instants and zones, including the
// days New York changes its clocks and machines far east of New York.
#include "history_window.hpp"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

namespace vexmoor::cli {
namespace {

using namespace std::chrono;

// Checks compute_history_window and local_utc_offset against instants given as epoch milliseconds,
// so neither the machine's clock nor its zone decides the result. The window runs from New York's
// midnight to now, while the offset passed in affects just the text shown for now. The last test
// changes the TZ variable of the whole process and puts it back at the end.
SysNanos at_ms(std::int64_t ms) { return SysNanos{milliseconds{ms}}; }

TEST(HistoryWindow, StartsAtTheLastNewYorkMidnight) {
  // On 9 March noon UTC is 08:00 EDT, yet midnight was still EST, or 05:00 UTC; using the current
  // offset would start the window an hour early. In the "first midnight" case now is midnight
  // itself, so from_ms equals to_ms.
  const struct {
    const char* name;
    SysNanos now;
    seconds offset;
    std::int64_t from_ms;
    std::string midnight_text;
    std::string now_text;
  } cases[] = {
      {"winter, UTC machine", at_ms(1736942400000), seconds{0}, 1736917200000,
       "2025-01-15 00:00:00 EST", "2025-01-15 12:00:00 +00:00"},
      {"summer, half a second", at_ms(1752580800500), hours{2}, 1752552000000,
       "2025-07-15 00:00:00 EDT", "2025-07-15 14:00:00.500 +02:00"},
      // Tokyo is already on the 15th while New York is still on the 14th:
      // the window starts at New York's midnight of the 14th, before now.
      {"machine east of New York", at_ms(1736906400000), hours{9}, 1736830800000,
       "2025-01-14 00:00:00 EST", "2025-01-15 11:00:00 +09:00"},
      {"day clocks go forward", at_ms(1741521600000), seconds{0}, 1741496400000,
       "2025-03-09 00:00:00 EST", "2025-03-09 12:00:00 +00:00"},
      {"evening after clocks went forward", at_ms(1741577400000), seconds{0}, 1741496400000,
       "2025-03-09 00:00:00 EST", "2025-03-10 03:30:00 +00:00"},
      {"first midnight in summer time", at_ms(1741579200000), seconds{0}, 1741579200000,
       "2025-03-10 00:00:00 EDT", "2025-03-10 04:00:00 +00:00"},
      {"day clocks go back", at_ms(1762084800000), -hours{5}, 1762056000000,
       "2025-11-02 00:00:00 EDT", "2025-11-02 07:00:00 -05:00"},
      {"negative half-hour offset", at_ms(1736942400000), -(hours{3} + minutes{30}), 1736917200000,
       "2025-01-15 00:00:00 EST", "2025-01-15 08:30:00 -03:30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = compute_history_window(c.now, c.offset);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.window.from_ms, c.from_ms);
    // The cast drops what is finer than a millisecond, so the half second of the summer case stays
    // in to_ms.
    EXPECT_EQ(result.window.to_ms, duration_cast<milliseconds>(c.now.time_since_epoch()).count());
    EXPECT_LE(result.window.from_ms, result.window.to_ms);
    EXPECT_EQ(result.window.midnight_text, c.midnight_text);
    EXPECT_EQ(result.window.now_text, c.now_text);
  }
}

TEST(HistoryWindow, SubSecondDigitsInGroupsOfThree) {
  const SysNanos base = at_ms(1736942400000);
  // The text takes 0, 3, 6 or 9 digits, as few as show the value exactly: 120ms gives .120 and 1ns
  // gives .000000001. to_ms is cut, not rounded, so 999999999ns ends in 999.
  const struct {
    nanoseconds extra;
    std::string now_text;
    std::int64_t to_ms;
  } cases[] = {
      {nanoseconds{0}, "2025-01-15 12:00:00 +00:00", 1736942400000},
      {milliseconds{120}, "2025-01-15 12:00:00.120 +00:00", 1736942400120},
      {microseconds{123456}, "2025-01-15 12:00:00.123456 +00:00", 1736942400123},
      {nanoseconds{1}, "2025-01-15 12:00:00.000000001 +00:00", 1736942400000},
      {nanoseconds{999999999}, "2025-01-15 12:00:00.999999999 +00:00", 1736942400999},
  };
  for (const auto& c : cases) {
    const auto result = compute_history_window(base + c.extra, seconds{0});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.window.now_text, c.now_text);
    EXPECT_EQ(result.window.to_ms, c.to_ms);
  }
}

TEST(HistoryWindow, LocalOffsetFollowsTz) {
  const char* saved = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv. Afterwards saved serves just to
  // tell an unset variable from an empty one.
  const std::string saved_tz = saved ? saved : "";
  const auto restore = [&] {
    if (saved) {
      setenv("TZ", saved_tz.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  };
  // Chicago appears twice, at -6 hours in January and -5 in July, to show that the offset belongs
  // to the instant.
  const struct {
    const char* tz;
    SysNanos now;
    seconds offset;
  } cases[] = {
      {"America/Chicago", at_ms(1736942400000), -hours{6}},
      {"America/Chicago", at_ms(1752580800000), -hours{5}},
      {"Asia/Tokyo", at_ms(1736942400000), hours{9}},
      {"Asia/Kolkata", at_ms(1736942400000), hours{5} + minutes{30}},
      {"UTC", at_ms(1736942400000), seconds{0}},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.tz, 1);
    // Makes the C library read the new TZ value. The check below is an EXPECT, so a mismatch does
    // not leave the test before restore runs.
    tzset();
    EXPECT_EQ(local_utc_offset(c.now), c.offset) << c.tz;
  }
  restore();
}

}  // namespace
}  // namespace vexmoor::cli
