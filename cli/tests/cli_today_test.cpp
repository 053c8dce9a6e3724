// The texts of `fills` and `pnl`: the table, CSV as RFC 4180 has it, JSON,
// and the day of --since.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "csv.hpp"
#include "since_date.hpp"
#include "today_format.hpp"
#include "vexmoor/testsupport/time_zone.hpp"

namespace vexmoor::cli {
namespace {

using testsupport::TimeZone;

// A whole second, so an offset shows up alone: +7 gives 14:30:00.007 and +61'000 gives 14:31:01.
constexpr std::int64_t kAt1430Utc = 1775485800000;  // 2026-04-06 14:30:00 UTC

// Passed to fills_text as the time formatter, so the expected table doesn't depend on the zone of
// the machine. The division drops the milliseconds. strftime returns the number of characters
// written, 19 here, and that becomes the length of the string.
std::string utc_text(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc));
}

// Commission, realised P&L, order id and execution id keep their defaults, which the table shows
// as "-" and the CSV as empty fields. A test sets just the ones it is about.
Fill fill(std::string symbol, OrderSide side, double quantity, double price) {
  Fill f;
  f.time_ms = kAt1430Utc;
  f.account_id = "DU1";
  f.symbol = std::move(symbol);
  f.side = side;
  f.quantity = quantity;
  f.price = price;
  return f;
}

// The source "test" appears in the JSON document; the table and the CSV don't print it.
FillReport report_of(std::vector<Fill> fills) {
  FillReport report;
  report.fills = std::move(fills);
  report.source = "test";
  return report;
}

TEST(FillsText, ATableWithTotals) {
  Fill bought = fill("AAPL", OrderSide::Buy, 10, 190.25);
  bought.commission = 1.0;
  bought.commission_currency = "USD";
  bought.order_id = "12";
  bought.execution_id = "0000e0d5.0000000c.01.01";
  Fill sold = fill("EUR/USD", OrderSide::Sell, 1000, 1.0845);
  // 61 seconds later, so the minute and the second both change: 14:31:01.
  sold.time_ms = kAt1430Utc + 61'000;
  sold.realized_pnl = -2.5;
  sold.commission = 0.5;
  sold.commission_currency = "EUR";
  // Covers the gaps: an empty symbol prints as "?", a missing time as "-".
  Fill bare = fill("", OrderSide::Buy, 0.5, 3);
  bare.time_ms.reset();
  // Commissions are totalled per currency and never added across them; EUR comes before USD
  // although the USD fill is first. The bare fill has no commission but still counts towards "3
  // fills".
  EXPECT_EQ(fills_text(report_of({bought, sold, bare}), utc_text),
            "Time                Symbol     Side        Qty        Price     Commission Realised "
            "P&L Order      "
            "Execution\n"
            "2026-04-06 14:30:00 AAPL       BUY          10       190.25       1.00 USD            "
            "- 12         "
            "0000e0d5.0000000c.01.01\n"
            "2026-04-06 14:31:01 EUR/USD    SELL       1000       1.0845       0.50 EUR        "
            "-2.50 -          -\n"
            "-                   ?          BUY         0.5            3              -            "
            "- -          -\n"
            "3 fills; commission 0.50 EUR, 1.00 USD\n");
  EXPECT_EQ(fills_text(report_of({})), "No fills.\n");
  // With no time in the fill the formatter has nothing to write, so the result is the same with
  // and without it, in whatever zone the test runs.
  EXPECT_EQ(fills_text(report_of({bare})),
            fills_text(report_of({bare}), utc_text));  // no time: no zone
  // A server's text cannot reach the terminal raw.
  Fill odd = fill("AA\x1b[2JPL", OrderSide::Buy, 1, 1);
  odd.execution_id = "x\x07";
  EXPECT_EQ(fills_text(report_of({odd}), utc_text).find('\x1b'), std::string::npos);
}

TEST(FillsCsv, Rfc4180WithAHeaderRow) {
  Fill bought = fill("AAPL", OrderSide::Buy, 10, 190.25);
  bought.commission = 1.0;
  bought.commission_currency = "USD";
  // Needs ten significant digits; the default stream precision of six would turn it into
  // 1.23457e+06.
  bought.realized_pnl = 1234567.125;
  bought.order_id = "12";
  bought.execution_id = "e.01.01";
  Fill quoted = fill("BRK \"B\", class", OrderSide::Sell, 0.001, 412345.5);
  // The CSV time gains a fraction when the milliseconds aren't zero: .007Z here, plain 14:30:00Z
  // for the fill above.
  quoted.time_ms = kAt1430Utc + 7;
  quoted.account_id = "line\nbreak";
  // NaN is no number a spreadsheet could read, so the field is left empty, as for a missing
  // commission.
  quoted.commission = std::numeric_limits<double>::quiet_NaN();
  // \xC3\xA9 is valid UTF-8 and passes unchanged; the lone \xFF is not and becomes U+FFFD, the
  // bytes EF BF BD.
  Fill timeless = fill("caf\xC3\xA9 \xFF", OrderSide::Buy, 1, 2);
  timeless.time_ms.reset();
  EXPECT_EQ(fills_csv(report_of({bought, quoted, timeless})),
            "time,account,symbol,side,quantity,price,commission,commission_currency,realized_pnl,"
            "order_id,"
            "execution_id\r\n"
            "2026-04-06T14:30:00Z,DU1,AAPL,BUY,10,190.25,1,USD,1234567.125,12,e.01.01\r\n"
            "2026-04-06T14:30:00.007Z,\"line\nbreak\",\"BRK \"\"B\"\", "
            "class\",SELL,0.001,412345.5,,,,,\r\n"
            ",DU1,caf\xC3\xA9 \xEF\xBF\xBD,BUY,1,2,,,,,\r\n");
  // The header row is written even without fills, where the table says "No fills." instead.
  EXPECT_EQ(fills_csv(report_of({})),
            "time,account,symbol,side,quantity,price,commission,commission_currency,realized_pnl,"
            "order_id,"
            "execution_id\r\n");
}

// Commas, quotes and line breaks cause quoting, and an inner quote is doubled. Outer spaces, a
// leading minus and an empty text don't, so numbers stay bare.
TEST(Csv, QuotingFollowsRfc4180) {
  const struct {
    const char* text;
    const char* field;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {" spaced ", " spaced "},
      {"-12.5", "-12.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(csv_field(c.text), c.field) << c.text;
  // The empty last field shows as nothing between the comma and the CRLF that ends the record.
  EXPECT_EQ(csv_record({"a", "b,c", ""}), "a,\"b,c\",\r\n");
}

// Fields without a value are left out rather than written as null, so commission and order id are
// missing here. Doubles keep their decimal point: 2 is written as 2.0.
TEST(FillsJson, TheReportWithItsSource) {
  FillReport report = report_of({fill("AAPL", OrderSide::Sell, 2, 10)});
  report.notes = {"kept a day"};
  EXPECT_EQ(
      fills_json(report),
      R"j({"source":"test","notes":["kept a day"],"fills":[{"time":"2026-04-06T14:30:00Z","account":"DU1",)j"
      R"j("symbol":"AAPL","side":"SELL","quantity":2.0,"price":10.0}]})j"
      "\n");
}

TEST(PnlText, TheAccountThenEachPosition) {
  PnlReport report;
  report.account_id = "DU1";
  report.daily = 25.5;
  report.unrealized = 100;
  // After the two texts come quantity, daily, unrealised, realised and value. Zero and absent must
  // stay apart: the 0 prints as 0.00, a nullopt as "-". Amounts are rounded to two decimals, so
  // -12.345 becomes -12.35.
  report.positions = {PositionPnl{"AAPL", "265598", 10, 100, 100, 0, 1900},
                      PositionPnl{"EUR/USD", "POS-1", std::nullopt, std::nullopt, -12.345,
                                  std::nullopt, std::nullopt}};
  EXPECT_EQ(pnl_text(report),
            "=== P&L of account DU1 ===\n"
            "Daily:             25.50\n"
            "Unrealised:       100.00\n"
            "Realised:              -\n"
            "\n"
            "Symbol              Qty        Daily   Unrealised     Realised        Value\n"
            "AAPL                 10       100.00       100.00         0.00      1900.00\n"
            "EUR/USD               -            -       -12.35            -            -\n");
  report.positions.clear();
  EXPECT_TRUE(pnl_text(report).ends_with("\nNo positions.\n"));
  EXPECT_EQ(
      pnl_json(report),
      R"j({"account":"DU1","dailyPnl":25.5,"unrealizedPnl":100.0,"positions":[],"source":"","notes":[]})j"
      "\n");
  // Notes are cleaned as well: the escape byte becomes U+FFFD.
  EXPECT_EQ(source_lines("IBKR", {"one", "two\x1b"}),
            "Source: IBKR\nNote: one\nNote: two\xEF\xBF\xBD\n");
}

TEST(SinceDate, ALocalDayNoLaterThanToday) {
  // Has to be in place before a date is parsed, since "today" and midnight are taken in the local
  // zone.
  const TimeZone zone("America/New_York");
  const std::int64_t now = kAt1430Utc;  // 10:30 in New York, 2026-04-06
  const auto today = parse_since_date("2026-04-06", now);
  ASSERT_TRUE(today.date) << today.error;
  // New York is four hours behind UTC on this day, so 14:30 UTC is 10:30 there and midnight lies
  // 37,800 seconds earlier, at 04:00 UTC.
  EXPECT_EQ(today.date->midnight_ms, kAt1430Utc - (10 * 3600 + 30 * 60) * 1000LL);
  EXPECT_EQ(today.date->text, "2026-04-06");
  // February 29 exists in leap years, 2024 among them, so the day check has to know the year.
  const auto leap = parse_since_date("2024-02-29", now);
  ASSERT_TRUE(leap.date) << leap.error;
  EXPECT_EQ(local_today(now).text, "2026-04-06");
  EXPECT_EQ(local_today(now).midnight_ms, today.date->midnight_ms);
  // In Tokyo it is already the next day.
  {
    const TimeZone tokyo("Asia/Tokyo");
    // Ten hours on it is 00:30 UTC on April 7, which is 09:30 in Tokyo but still 20:30 on April 6
    // in New York.
    EXPECT_EQ(local_today(kAt1430Utc + 10 * 3600 * 1000LL).text, "2026-04-07");
    EXPECT_TRUE(parse_since_date("2026-04-07", kAt1430Utc + 10 * 3600 * 1000LL).date);
  }
  // A real day after today gets its own message; the rest share the one about the format. They
  // cover a missing zero, a month and a day that don't exist, a day before 1970, a sign in place
  // of a digit, and no text.
  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {"2026-04-07",
       "--since 2026-04-07 lies in the future: give today (2026-04-06) or an earlier day"},
      {"2026-4-6",
       "Invalid --since 2026-4-6: give a day as YYYY-MM-DD, today or earlier, e.g. 2026-04-06"},
      {"2026-13-01",
       "Invalid --since 2026-13-01: give a day as YYYY-MM-DD, today or earlier, e.g. 2026-04-06"},
      {"2026-04-31",
       "Invalid --since 2026-04-31: give a day as YYYY-MM-DD, today or earlier, e.g. 2026-04-06"},
      {"1969-12-31",
       "Invalid --since 1969-12-31: give a day as YYYY-MM-DD, today or earlier, e.g. 2026-04-06"},
      {"+026-04-06",
       "Invalid --since +026-04-06: give a day as YYYY-MM-DD, today or earlier, e.g. 2026-04-06"},
      {"", "Invalid --since : give a day as YYYY-MM-DD, today or earlier, e.g. 2026-04-06"},
  };
  for (const auto& c : refused) {
    const auto parsed = parse_since_date(c.text, now);
    EXPECT_FALSE(parsed.date) << c.text;
    EXPECT_EQ(parsed.error, c.error);
  }
}

}  // namespace
}  // namespace vexmoor::cli
