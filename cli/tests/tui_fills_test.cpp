// The trading screen's fills: fetched at a fresh state and again when an
// order fills (IBKR), or taken from the stream's filled orders (DXtrade);
// the Fills pane, newest first, and the day's realised P&L in the header.
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "tui/tui_frame.hpp"
#include "tui/tui_lists.hpp"
#include "tui_test_model.hpp"
#include "vexmoor/dxtrade/connect.hpp"
#include "vexmoor/ibkr/connect.hpp"

namespace vexmoor::cli::tui {
namespace {

using namespace fixture;

// The side is left unset here; the pane's rows below print such a fill as BUY.
Fill execution(std::string id, std::int64_t time_ms, double quantity, double price) {
  Fill fill;
  fill.time_ms = time_ms;
  fill.account_id = "1001";
  fill.symbol = "AAPL";
  fill.quantity = quantity;
  fill.price = price;
  fill.commission = 1.0;
  fill.commission_currency = "USD";
  fill.order_id = "700001";
  fill.execution_id = std::move(id);
  return fill;
}

// The quantity is the running total filled, not the size of one execution. The fixture's order is
// for 1, so 0.5 leaves it WORKING and 1 makes it FILLED. An order without a quantity counts as 0
// and so becomes FILLED at once.
Order filled(Order order, double quantity, std::int64_t at_ms) {
  order.filled_quantity = quantity;
  order.average_price = 181.25;
  order.last_fill_time = at_ms;
  order.status = quantity >= order.quantity.value_or(0) ? "FILLED" : "WORKING";
  return order;
}

class TuiFills : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    // Midnight and the pane's clock times depend on the local zone, so it is pinned before any
    // test runs; tzset makes the C library take up the new value.
    setenv("TZ", "UTC", 1);
    tzset();
  }

  // A fresh session of a broker with these capabilities.
  std::vector<Command> start(const BrokerCapabilities& capabilities) {
    return send(SupervisorItem{FreshState{account_state(), capabilities}});
  }
  // The clock moves 10 ms before each message, so no two carry the same time. The returned
  // commands are only inspected, never carried out: a test has to send the answer, such as
  // FillsFetched, itself.
  std::vector<Command> send(Message message) {
    now_ += 10;
    return update(model_, std::move(message), now_);
  }
  std::vector<Command> orders(std::vector<Order> list) {
    return send(SupervisorItem{BrokerEvent{event::Orders{"1001", std::move(list)}}});
  }

  // Draws at 80x30 and cuts the text at its newlines. Text after the last newline would be
  // dropped, so this relies on every row ending in one.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    const std::string text = canvas_text(build_canvas(model_, 80, 30, now_));
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      out.push_back(text.substr(start, end - start));
    }
    return out;
  }
  // The -1 for a missing text must be checked before the result is used as an index, hence the
  // ASSERT_GE in the callers.
  int row_with(std::string_view text) const {
    const auto all = lines();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }

  Model model_ = connected_model();
  std::int64_t now_ = kStart + 1000;
};

// Keeps the commands of one type in their order and passes over the others, so a test does not
// depend on what else an update asks for.
template <class T>
std::vector<T> all_of(const std::vector<Command>& commands) {
  std::vector<T> out;
  for (const Command& command : commands) {
    if (const T* found = std::get_if<T>(&command)) out.push_back(*found);
  }
  return out;
}

TEST_F(TuiFills, ABrokerWithExecutionsIsAskedAtStartAndWhenAnOrderFills) {
  const auto fetches = all_of<FetchFills>(start(ibkr::capabilities()));
  ASSERT_EQ(fetches.size(), 1u);
  // The remainder is the time since midnight. kStart is at 12:00 UTC, so 43,200,000 ms come off
  // it.
  const std::int64_t midnight = kStart - kStart % (24 * 3600 * 1000LL);  // TZ is UTC
  EXPECT_EQ(fetches[0].query.since_ms, midnight);
  EXPECT_EQ(fetches[0].query.symbol, std::nullopt);

  // The answer carries the id of its question. The executions are listed oldest first, so the
  // order checked below comes from the model's sorting and not from the report.
  send(FillsFetched{fetches[0].id, FillReport{{execution("a.01.01", kStart - 60'000, 10, 180),
                                               execution("b.01.01", kStart - 30'000, 5, 181)},
                                              "test",
                                              {}}});
  const auto shown = todays_fills(model_);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].execution_id, "b.01.01");  // newest first

  // No fill, no question; a new fill, one; another while it is under way
  // is asked once more after its answer.
  const Order working = account_state().orders.front();
  EXPECT_TRUE(all_of<FetchFills>(orders({working})).empty());
  const auto again = all_of<FetchFills>(orders({filled(working, 0.5, kStart)}));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_TRUE(all_of<FetchFills>(orders({filled(working, 1, kStart + 5)})).empty());
  // This answer does two things: it releases the question held back above, and its empty report
  // replaces the two fills shown before.
  const auto after = all_of<FetchFills>(send(FillsFetched{again[0].id, FillReport{}}));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(todays_fills(model_).empty());
  // A failure is said once; the fills shown stay.
  send(FillsFetched{after[0].id, Error::config("Executions failed: gone")});
  EXPECT_EQ(model_.log.back().text, "Fills not shown: Executions failed: gone");
  const std::size_t logged = model_.log.size();
  // A failed fetch does not end the asking: the next fill sends a new question.
  const auto last = all_of<FetchFills>(orders({filled(working, 2, kStart + 9)}));
  ASSERT_EQ(last.size(), 1u);
  send(FillsFetched{last[0].id, Error::config("Executions failed: gone")});
  // The same failure a second time adds no line, so a broker that keeps refusing does not flood
  // the log.
  EXPECT_EQ(model_.log.size(), logged);
}

TEST_F(TuiFills, DxTradeFillsComeFromTheStreamsFilledOrders) {
  EXPECT_TRUE(all_of<FetchFills>(start(dxtrade::capabilities())).empty());
  const Order working = account_state().orders.front();
  EXPECT_TRUE(all_of<FetchFills>(orders({filled(working, 0.5, kStart)})).empty());
  // The half fill is read from the order itself, with no fetch sent.
  ASSERT_EQ(todays_fills(model_).size(), 1u);
  orders({filled(working, 1, kStart + 5)});
  const auto shown = todays_fills(model_);
  // The total going from 0.5 to 1 updates the order's one entry; adding a second would count the
  // first half twice.
  ASSERT_EQ(shown.size(), 1u);  // the order's latest fill, once
  EXPECT_EQ(shown[0].quantity, 1.0);
  EXPECT_EQ(shown[0].price, 181.25);
  // Another account's orders are not ours.
  send(SupervisorItem{
      BrokerEvent{event::Orders{"1002", {filled(account_state().orders.front(), 3, kStart)}}}});
  EXPECT_EQ(todays_fills(model_).size(), 1u);
}

TEST_F(TuiFills, ABrokerWithoutFillsIsNotAsked) {
  EXPECT_TRUE(all_of<FetchFills>(start(BrokerCapabilities{})).empty());
  EXPECT_TRUE(
      all_of<FetchFills>(orders({filled(account_state().orders.front(), 1, kStart)})).empty());
  // A filled order in the stream is not enough: without the capability it is not turned into a
  // fill either.
  EXPECT_TRUE(todays_fills(model_).empty());
}

TEST_F(TuiFills, ThePaneShowsTodaysFillsNewestFirst) {
  const int empty = row_with(" Fills (0) ");
  ASSERT_GE(empty, 0);
  // The row below the title holds the column names, so the pane's content starts two rows down.
  EXPECT_NE(lines()[empty + 2].find("No fills today"), std::string::npos) << lines()[empty + 2];

  const auto fetches = all_of<FetchFills>(start(ibkr::capabilities()));
  ASSERT_EQ(fetches.size(), 1u);
  // 24 hours before noon lies before today's midnight, so this fill is left out and the title
  // counts 2 of the 3.
  const std::int64_t yesterday = kStart - 24 * 3600 * 1000LL;
  send(FillsFetched{fetches[0].id, FillReport{{execution("old.01.01", yesterday, 1, 170),
                                               execution("a.01.01", kStart - 60'000, 10, 180),
                                               execution("b.01.01", kStart - 30'000, 5, 181.5)},
                                              "test",
                                              {}}});
  const int title = row_with(" Fills (2) ");
  ASSERT_GE(title, 0);
  const auto all = lines();
  EXPECT_EQ(all[title + 1],
            " Time     Symbol       Side   Quantity       Price     Commission               ");
  EXPECT_EQ(all[title + 2].substr(0, 65),
            " 11:59:30 AAPL         BUY           5      181.50       1.00 USD");
  EXPECT_EQ(all[title + 3].substr(0, 65),
            " 11:59:00 AAPL         BUY          10      180.00       1.00 USD");
}

TEST_F(TuiFills, TheHeaderShowsTheDaysRealisedPnl) {
  AccountMetrics metrics;
  metrics.open_pl = 1284.5;
  metrics.day_closed_pl = -212.4;
  send(SupervisorItem{BrokerEvent{event::AccountMetrics{metrics, "1001"}}});
  const auto all = lines();
  // The open figure sits in the first row and the realised one at the right end of the second,
  // both with two decimals: -212.4 becomes -212.40.
  EXPECT_NE(all[0].find("Open P&L 1284.50"), std::string::npos) << all[0];
  EXPECT_TRUE(all[1].ends_with("Realised P&L -212.40 ")) << all[1];
  // The left of the second row keeps its connection text beside the new figure.
  EXPECT_EQ(all[1].substr(0, 22), " DXtrade  Connected  l");
}

}  // namespace
}  // namespace vexmoor::cli::tui
