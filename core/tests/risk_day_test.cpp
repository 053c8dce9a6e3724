// The trading day of the risk rules by the wall clock of its zone: the FX
// day by default, other zones, the days a clock change makes 23 or 25 hours
// long, a day start in a clock change's gap or its repeated hour.

#include <gtest/gtest.h>

#include "risk_test_time.hpp"
#include "vexmoor/risk.hpp"

namespace vexmoor {
namespace {

using risk_test::utc_ms;

// Milliseconds in an hour; the end of the first test multiplies it by 23 and 25 to measure the
// days on which the clock changes.
constexpr std::int64_t kHour = 3'600'000;

// A day runs from its start up to, but not including, its end. The start instant itself belongs to
// the new day, which is why 22:00 UTC in January opens a day while 21:59 still falls in the one
// before. The end is the next wall-clock start, so it can't be computed as the start plus 24
// hours.
TEST(RiskDay, StartsAtTheLatestDayStartAndEndsAtTheNext) {
  // A day start is given in minutes after local midnight, so 17 * 60 = 1020 is 17:00.
  const ZonedTimeOfDay fx{17 * 60, "America/New_York"};
  const struct {
    const char* name;
    ZonedTimeOfDay starts;
    std::int64_t now;
    std::int64_t start;
    std::int64_t end;
  } cases[] = {
      {"winter, a minute before 17:00 EST", fx, utc_ms(2026, 1, 15, 21, 59),
       utc_ms(2026, 1, 14, 22, 0), utc_ms(2026, 1, 15, 22, 0)},
      {"winter, at 17:00 EST", fx, utc_ms(2026, 1, 15, 22, 0), utc_ms(2026, 1, 15, 22, 0),
       utc_ms(2026, 1, 16, 22, 0)},
      {"summer, 17:00 EDT", fx, utc_ms(2026, 7, 15, 21, 0), utc_ms(2026, 7, 15, 21, 0),
       utc_ms(2026, 7, 16, 21, 0)},
      {"the spring-forward day is 23 hours", fx, utc_ms(2026, 3, 8, 12, 0),
       utc_ms(2026, 3, 7, 22, 0), utc_ms(2026, 3, 8, 21, 0)},
      {"the fall-back day is 25 hours", fx, utc_ms(2026, 11, 1, 12, 0), utc_ms(2026, 10, 31, 21, 0),
       utc_ms(2026, 11, 1, 22, 0)},
      {"a start in the gap is the jump",
       {2 * 60 + 30, "America/New_York"},
       utc_ms(2026, 3, 8, 8, 0),
       utc_ms(2026, 3, 8, 7, 0),
       utc_ms(2026, 3, 9, 6, 30)},
      {"the day before the gap",
       {2 * 60 + 30, "America/New_York"},
       utc_ms(2026, 3, 8, 6, 59),
       utc_ms(2026, 3, 7, 7, 30),
       utc_ms(2026, 3, 8, 7, 0)},
      {"a start the clock passes twice counts the first time",
       {60 + 30, "America/New_York"},
       utc_ms(2026, 11, 1, 6, 0),
       utc_ms(2026, 11, 1, 5, 30),
       utc_ms(2026, 11, 2, 6, 30)},
      {"London midnight in summer",
       {0, "Europe/London"},
       utc_ms(2026, 7, 1, 12, 0),
       utc_ms(2026, 6, 30, 23, 0),
       utc_ms(2026, 7, 1, 23, 0)},
      {"Tokyo, no clock change",
       {7 * 60, "Asia/Tokyo"},
       utc_ms(2026, 3, 8, 21, 0),
       utc_ms(2026, 3, 7, 22, 0),
       utc_ms(2026, 3, 8, 22, 0)},
      {"Sydney's autumn change",
       {17 * 60, "Australia/Sydney"},
       utc_ms(2026, 4, 5, 3, 0),
       utc_ms(2026, 4, 4, 6, 0),
       utc_ms(2026, 4, 5, 7, 0)},
      {"UTC",
       {0, "UTC"},
       utc_ms(2026, 1, 1, 0, 0),
       utc_ms(2026, 1, 1, 0, 0),
       utc_ms(2026, 1, 2, 0, 0)},
  };
  for (const auto& c : cases) {
    const auto day = trading_day(c.starts, c.now);
    // Stops the test here, because the checks below dereference the day.
    ASSERT_TRUE(day) << c.name << ": " << day.error().text();
    EXPECT_EQ(day->start_ms, c.start) << c.name;
    EXPECT_EQ(day->end_ms, c.end) << c.name;
    // These two hold whatever the row says: they catch a row whose expected day doesn't contain
    // its own instant.
    EXPECT_LE(day->start_ms, c.now) << c.name;
    EXPECT_GT(day->end_ms, c.now) << c.name;
  }
  // From 22:00 UTC on 7 March (17:00 EST) to 21:00 UTC on 8 March (17:00 EDT).
  const auto spring = trading_day(fx, utc_ms(2026, 3, 8, 12, 0));
  EXPECT_EQ(spring->end_ms - spring->start_ms, 23 * kHour);
  // From 21:00 UTC on 31 October (17:00 EDT) to 22:00 UTC on 1 November (17:00 EST).
  const auto autumn = trading_day(fx, utc_ms(2026, 11, 1, 12, 0));
  EXPECT_EQ(autumn->end_ms - autumn->start_ms, 25 * kHour);
}

// The error names the zone as it was given, so a mistyped setting can be found.
TEST(RiskDay, AnUnknownZoneFails) {
  const auto day = trading_day({0, "Mars/Olympus"}, utc_ms(2026, 1, 1, 0, 0));
  ASSERT_FALSE(day);
  EXPECT_EQ(day.error().text(), "Unknown time zone Mars/Olympus");
}

TEST(RiskDay, TimesAreShownOnTheZonesWallClock) {
  EXPECT_EQ(zoned_time_text(utc_ms(2026, 1, 15, 22, 0), "America/New_York"),
            "2026-01-15 17:00 EST");
  EXPECT_EQ(zoned_time_text(utc_ms(2026, 7, 15, 21, 0), "America/New_York"),
            "2026-07-15 17:00 EDT");
  // Unlike trading_day, the text doesn't fail on an unknown zone: it falls back to UTC and says so
  // in the suffix.
  EXPECT_EQ(zoned_time_text(utc_ms(2026, 7, 15, 21, 0), "Mars/Olympus"), "2026-07-15 21:00 UTC");
}

TEST(RiskDay, BlockedWindowsGoByTheirOwnZone) {
  // Windows are in minutes after midnight of their own zone. The lookup returns the index of the
  // window that matches, or nullopt.
  const std::vector<BlockedWindow> windows = {{8 * 60 + 25, 8 * 60 + 40, "America/New_York"},
                                              {13 * 60 + 30, 14 * 60, "Europe/London"}};
  // 08:30 in New York is 13:30 UTC in winter, 12:30 in summer.
  EXPECT_EQ(blocked_window_at(windows, utc_ms(2026, 1, 15, 13, 30)), 0u);
  EXPECT_EQ(blocked_window_at(windows, utc_ms(2026, 7, 15, 12, 30)), 0u);
  // 13:30 UTC is 14:30 in London and 09:30 in New York, past the end of both windows.
  EXPECT_EQ(blocked_window_at(windows, utc_ms(2026, 7, 15, 13, 30)), std::nullopt)
      << "London is on BST then";
  // 13:45 in London is inside the second window; 08:45 in New York is five minutes past the end of
  // the first.
  EXPECT_EQ(blocked_window_at(windows, utc_ms(2026, 7, 15, 12, 45)), 1u);
}

}  // namespace
}  // namespace vexmoor
