// Fills and P&L of the IBKR adapter against tws-sim: the reqExecutions it
// sends, every execution once with its commission, and the account's and
// each position's P&L; and the execution time forms TWS writes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

#include "ibkr/execution_time.hpp"
#include "ibkr_test_support.hpp"
#include "order_requests.hpp"
#include "vexmoor/ibkr/connect.hpp"
#include "vexmoor/testsupport/time_zone.hpp"

namespace vexmoor::ibkr {
namespace {

using testsupport::TimeZone;

using test::LineCollector;
using test::TwsSim;
using Json = nlohmann::json;

// The current time in Unix milliseconds. The scenario gives its executions as ages, so the tests
// work out their start times and expected times from now.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

constexpr std::int64_t kHourMs = 3600 * 1000;

// Earlier executions: one reported twice, one corrected, one of another
// account, one from two days ago; AAPL held at 180 and quoted at 190.
constexpr const char* kScenario = R"({
  "managed_accounts": ["DU1234567", "DU7654321"],
  "positions": [{"account": "DU1234567", "conId": 265598, "symbol": "AAPL", "position": 10, "avgCost": "180"},
                {"account": "DU1234567", "conId": 272093, "symbol": "MSFT", "position": 0, "avgCost": "0"}],
  "market_data": {"quotes": [{"symbol": "AAPL", "conId": 265598, "bid": 189.9, "ask": 190.1, "last": 190},
                             {"symbol": "MSFT", "conId": 272093, "bid": 409, "ask": 411}]},
  "executions": [
    {"execId": "0000e0d5.00000001.01.01", "orderId": 1, "conId": 265598, "symbol": "AAPL", "side": "BOT",
     "shares": 10, "price": 180, "commission": 1, "age_ms": 3600000},
    {"execId": "0000e0d5.00000001.01.01", "orderId": 1, "conId": 265598, "symbol": "AAPL", "side": "BOT",
     "shares": 10, "price": 180, "commission": 1, "age_ms": 3600000},
    {"execId": "0000e0d5.00000002.01.01", "orderId": 2, "conId": 272093, "symbol": "MSFT", "side": "SLD",
     "shares": 5, "price": 400, "age_ms": 1800000, "realizedPNL": 12},
    {"execId": "0000e0d5.00000002.01.02", "orderId": 2, "conId": 272093, "symbol": "MSFT", "side": "SLD",
     "shares": 5, "price": 401, "age_ms": 1800000, "commission": "1.5", "realizedPNL": 16.5},
    {"execId": "other.01.01", "account": "DU7654321", "symbol": "AAPL", "side": "SLD", "shares": 1, "price": 1},
    {"execId": "old.01.01", "conId": 265598, "symbol": "AAPL", "side": "SLD", "shares": 1, "price": 170,
     "age_ms": 172800000}
  ],
  "pnl": {"accounts": {"DU1234567": [{"daily": 25.5, "unrealized": 100, "realized": -3}]}},
  "order_outcome": {"result": "filled", "fill_price": 191}
})";

// Every test gets its own simulator, so the request counts start at zero. The handle is made
// directly and not by connect, so no P&L subscription exists yet.
class IbkrFills : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = TwsSim::start(kScenario);
    ASSERT_TRUE(sim);
    handle = test::make_handle(*sim, "DU1234567");
  }

  // Members are destroyed in reverse order: the handle goes first, while its simulator still runs,
  // and the collector goes last, so it can still take lines written during shutdown.
  LineCollector lines;
  std::unique_ptr<TwsSim> sim;
  std::shared_ptr<IbkrHandle> handle;
};

// Six reported rows become two fills: the repeat of the first counts once, the corrected sale
// replaces the original, and the other account's row and the one from two days ago are left out.
TEST_F(IbkrFills, EachExecutionOnceWithItsCommission) {
  // Two hours back takes in the executions aged 60 and 30 minutes and leaves out the one aged 48
  // hours.
  const std::int64_t since = now_ms() - 2 * kHourMs;
  auto report = handle->get_fills(FillQuery{since, std::nullopt});
  ASSERT_TRUE(report) << report.error().display();
  ASSERT_EQ(report->fills.size(), 2u);
  const Fill& bought = report->fills[0];
  EXPECT_EQ(bought.execution_id, "0000e0d5.00000001.01.01");
  EXPECT_EQ(bought.symbol, "AAPL");
  EXPECT_EQ(bought.side, OrderSide::Buy);
  EXPECT_EQ(bought.quantity, 10.0);
  EXPECT_EQ(bought.price, 180.0);
  EXPECT_EQ(bought.commission, 1.0);
  EXPECT_EQ(bought.commission_currency, "USD");
  // The scenario gives no realized P&L for the purchase, so the field must be empty, not zero.
  EXPECT_EQ(bought.realized_pnl, std::nullopt);
  EXPECT_EQ(bought.order_id, "1");
  EXPECT_EQ(bought.account_id, "DU1234567");
  ASSERT_TRUE(bought.time_ms);
  // The simulator writes whole seconds of local time.
  EXPECT_NEAR(static_cast<double>(*bought.time_ms), static_cast<double>(now_ms() - kHourMs),
              5000.0);
  const Fill& corrected = report->fills[1];
  EXPECT_EQ(corrected.execution_id, "0000e0d5.00000002.01.02");
  EXPECT_EQ(corrected.side, OrderSide::Sell);
  // Price, commission and realized P&L all come from the second version. The original had 400 and
  // 12, so any mix of the two versions would show.
  EXPECT_EQ(corrected.price, 401.0);
  EXPECT_EQ(corrected.commission, 1.5);
  EXPECT_EQ(corrected.realized_pnl, 16.5);
  EXPECT_EQ(report->source, "IBKR executions (reqExecutions) with their commission reports");
  EXPECT_TRUE(report->notes.empty());

  // What the gateway was asked.
  const auto asked = sim->requests_named("reqExecutions");
  ASSERT_EQ(asked.size(), 1u);
  const Json& filter = asked[0]["fields"];
  EXPECT_EQ(filter["filter.clientId"], 0);
  // The gateway is asked for this account only, so another account's executions need not be sent
  // at all.
  EXPECT_EQ(filter["filter.acctCode"], "DU1234567");
  // The start time goes out in the UTC form, so it does not depend on the time zone of the
  // gateway's machine.
  EXPECT_EQ(filter["filter.time"], execution_filter_time(since));
  EXPECT_EQ(filter["filter.symbol"], "");
}

// Three days back reaches the sale of two days ago, and the symbol leaves out MSFT. The simulator
// still has the old row, but a real gateway may not, so the report has to carry a note about it.
TEST_F(IbkrFills, ASymbolAndAFarSinceAreAskedForAndSaid) {
  auto report = handle->get_fills(FillQuery{now_ms() - 3 * 24 * kHourMs, std::string("aapl")});
  ASSERT_TRUE(report) << report.error().display();
  ASSERT_EQ(report->fills.size(), 2u);
  EXPECT_EQ(report->fills[0].execution_id, "old.01.01");
  EXPECT_EQ(report->fills[1].execution_id, "0000e0d5.00000001.01.01");
  ASSERT_EQ(report->notes.size(), 1u);
  EXPECT_NE(report->notes[0].find("keep executions for about a day"), std::string::npos)
      << report->notes[0];
  // The symbol was given in lower case and must be sent in upper case.
  EXPECT_EQ(sim->requests_named("reqExecutions").back()["fields"]["filter.symbol"], "AAPL");
}

TEST_F(IbkrFills, AFillOfThisSessionIsAmongThem) {
  ASSERT_TRUE(handle->place(vexmoor::testing::order_request("KO", OrderSide::Buy, 300)));
  auto report = handle->get_fills(FillQuery{now_ms() - 60'000, std::string("KO")});
  // The order is accepted before its fill is reported, so the query is repeated up to 50 times,
  // about five seconds in all. An error ends the loop at once, because the report is then false.
  for (int attempt = 0; report && report->fills.empty() && attempt < 50; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the fill follows the order
    report = handle->get_fills(FillQuery{now_ms() - 60'000, std::string("KO")});
  }
  // Checked after the loop, so an error from any of the repeats is shown with its text.
  ASSERT_TRUE(report) << report.error().display();
  ASSERT_EQ(report->fills.size(), 1u);
  EXPECT_EQ(report->fills[0].quantity, 300.0);
  EXPECT_EQ(report->fills[0].price, 191.0);
  // 300 shares at 0.005 each make 1.5.
  EXPECT_EQ(report->fills[0].commission, 1.5);  // half a cent a share
}

// The account's figures come from its own subscription and not from adding up the positions: the
// account has a daily P&L of 25.5, while the positions have 100 and 16.5.
TEST_F(IbkrFills, PnlOfTheAccountAndEachPosition) {
  auto report = handle->get_pnl();
  ASSERT_TRUE(report) << report.error().display();
  EXPECT_EQ(report->account_id, "DU1234567");
  EXPECT_EQ(report->daily, 25.5);
  EXPECT_EQ(report->unrealized, 100.0);
  EXPECT_EQ(report->realized, -3.0);
  // MSFT has a quantity of 0 but is still listed, because it was traded today and has a realized
  // result.
  ASSERT_EQ(report->positions.size(), 2u);
  // Marked at the last price: (190 - 180) * 10.
  EXPECT_EQ(report->positions[0], (PositionPnl{"AAPL", "265598", 10, 100, 100, 0, 1900}));
  // Closed today: only the realised (the correction's) stays.
  EXPECT_EQ(report->positions[1], (PositionPnl{"MSFT", "272093", 0, 16.5, 0, 16.5, 0}));
  EXPECT_TRUE(report->notes.empty());
  const auto singles = sim->requests_named("reqPnLSingle");
  // One request for each position, the closed one included.
  ASSERT_EQ(singles.size(), 2u);
  EXPECT_EQ(singles[0]["fields"]["conId"], 265598);
  EXPECT_EQ(singles[0]["fields"]["account"], "DU1234567");
  // These subscriptions would go on sending updates, so each is cancelled once its value is in.
  // The cancels may arrive after get_pnl has returned, hence the wait.
  ASSERT_TRUE(sim->wait_for_requests("cancelPnLSingle", 2));
  // A handle without a stream asks for the account's P&L itself.
  EXPECT_EQ(sim->requests_named("reqPnL").size(), 1u);
}

// Here connect has already subscribed to the account's P&L, so get_pnl must use that subscription.
// The count of reqPnL stays at 1 instead of rising to 2.
TEST(IbkrPnlFeed, TheConnectsSubscriptionIsShared) {
  auto sim = TwsSim::start(kScenario);
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto session = connect(sim->config("DU1234567"), test::test_options());
  ASSERT_TRUE(session) << session.error().display();
  auto report = session->handle->get_pnl();
  ASSERT_TRUE(report) << report.error().display();
  EXPECT_EQ(report->daily, 25.5);
  EXPECT_EQ(sim->requests_named("reqPnL").size(), 1u);
  // The stream, started after, still gets its update.
  auto stream = std::move(*session->streamer).start();
  ASSERT_TRUE(stream);
  bool metrics = false;
  const auto deadline = std::chrono::steady_clock::now() + test::kWait;
  // Other events may come first and are skipped. The loop ends with the first metrics event, or
  // when nothing more arrives before the deadline.
  while (!metrics) {
    auto received = stream->events.recv_until(deadline);
    if (received.status != RecvStatus::Ok) break;
    metrics = std::holds_alternative<event::AccountMetrics>(*received.value);
  }
  EXPECT_TRUE(metrics);
  // The stop has to come before the join, which would otherwise wait for a producer that nobody
  // has told to end.
  stream->stop();
  stream->producer.join();
}

TEST(ExecutionTimeTest, TheFormsTwsWrites) {
  // The forms without a zone are read as local time, so the test sets one zone to get the same
  // result on any machine. 09:30 in Chicago and 10:30 in New York, at UTC-4, are both 14:30 UTC.
  const TimeZone zone("America/Chicago");          // CDT in April: UTC-5
  const std::int64_t at_1430_utc = 1775485800000;  // 2026-04-06 14:30:00 UTC
  // A text that does not fit a form exactly gives no time instead of a guess: an unknown zone,
  // missing seconds, a date of seven digits, month 13, three blanks or a trailing character.
  const struct {
    const char* text;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"20260406  09:30:00", at_1430_utc},            // local, two blanks
      {"20260406 09:30:00", at_1430_utc},             // local, one blank
      {"20260406 10:30:00 US/Eastern", at_1430_utc},  // a zone of its own
      {"20260406 10:30:00  America/New_York", at_1430_utc},
      {"20260406-14:30:00", at_1430_utc},  // UTC
      {"20260406 10:30:00 Mars/Olympus", std::nullopt},
      {"20260406-14:30", std::nullopt},
      {"2026040  09:30:00", std::nullopt},
      {"20261306 09:30:00", std::nullopt},
      {"20260406   09:30:00", std::nullopt},
      {"20260406 09:30:00x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_execution_time(c.text), c.want) << c.text;
  // The filter has whole seconds only, and the 999 ms are cut off instead of rounded up. Rounding
  // up would start the query after the time asked for and could miss a fill in between.
  EXPECT_EQ(execution_filter_time(at_1430_utc + 999), "20260406-14:30:00");
}

}  // namespace
}  // namespace vexmoor::ibkr
