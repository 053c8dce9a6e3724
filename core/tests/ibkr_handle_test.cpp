// The handle's own rules, checked without a gateway: argument checks that
// come before the client, the account switch and the disconnected state.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ibkr/handle.hpp"
#include "ibkr/order_id_floor.hpp"
#include "ibkr_test_support.hpp"
#include "order_requests.hpp"

namespace vexmoor::ibkr {
namespace {

using test::LineCollector;

// The client is null from the start, so a call that passes the handle's own checks ends in "IBKR
// client disconnected". That text shows how far a call got: another error means it stopped
// earlier.
struct DisconnectedHandle : ::testing::Test {
  LineCollector lines;
  ShutdownFlag shutdown = std::make_shared<std::atomic<bool>>(false);
  IbkrHandle handle{nullptr, "DU1", shutdown};
};

// Compares the whole text, not a part of it: a message reworded in the handle must be changed here
// too.
void expect_config_error(const Error& error, const std::string& text) {
  EXPECT_EQ(error.kind(), Error::Kind::Config);
  EXPECT_EQ(error.text(), text);
}

TEST_F(DisconnectedHandle, EveryRequestReportsTheMissingClient) {
  const std::string gone = "IBKR client disconnected";
  expect_config_error(handle.client().error(), gone);
  expect_config_error(handle.get_positions().error(), gone);
  expect_config_error(handle.get_orders().error(), gone);
  expect_config_error(handle.search_symbol("AAPL").error(), gone);
  expect_config_error(handle.get_instrument_info("AAPL").error(), gone);
  expect_config_error(
      handle.place(vexmoor::testing::order_request("AAPL", OrderSide::Buy, 1)).error(), gone);
  expect_config_error(handle.cancel("DU1", "12").error(), gone);
  expect_config_error(handle.close("XYZ", "XYZ").error(), gone);
  // A space inside a symbol is accepted: "BRK B" gets as far as the client, while the blank "  "
  // of the next test does not.
  expect_config_error(handle.subscribe_quotes({"AAPL", "BRK B"}).error(), gone);
}

TEST_F(DisconnectedHandle, QuoteSymbolsAreCheckedBeforeTheClient) {
  // The length 5 keeps the zero byte in the string; built from the pointer alone it would end at
  // "AAPL" and be valid. The last entry starts with two bytes outside ASCII.
  for (const std::string& symbol : {std::string(), std::string("  "), std::string("AA\nPL"),
                                    std::string("AAPL\0", 5), std::string("\xC3\x84PL")}) {
    // The bad symbol comes after a good one: one bad entry refuses the whole list.
    auto subscribed = handle.subscribe_quotes({"MSFT", symbol});
    ASSERT_FALSE(subscribed.ok());
    expect_config_error(subscribed.error(),
                        "Invalid symbol to quote: a symbol is printable ASCII and not blank");
  }
}

TEST_F(DisconnectedHandle, OrderArgumentsAreCheckedBeforeTheClient) {
  // (The side is a typed value: a lower-case "buy" cannot reach the handle.)
  struct Case {
    OrderSide side;
    OrderType order_type;
    std::optional<double> limit_price;
    const char* error;
  };
  // The two STOP_LIMIT rows fix the order of the checks: with both prices missing the limit price
  // is named, and the stop price only once a limit price is there. The Stop row shows that a limit
  // price of 1.0 does not stand in for the stop price.
  const Case cases[] = {
      {OrderSide::Buy, OrderType::Limit, std::nullopt, "Limit price required for LIMIT orders"},
      {OrderSide::Sell, OrderType::StopLimit, 1.0, "Stop price required for STOP_LIMIT orders"},
      {OrderSide::Buy, OrderType::StopLimit, std::nullopt,
       "Limit price required for STOP_LIMIT orders"},
      {OrderSide::Buy, OrderType::Stop, 1.0, "Stop price required for STOP orders"},
      {OrderSide::Buy, OrderType::TrailingStop, std::nullopt,
       "Trailing amount or percentage required for TRAILING_STOP orders"},
  };
  for (const auto& c : cases) {
    auto placed = handle.place(
        vexmoor::testing::order_request("AAPL", c.side, 1, c.order_type, c.limit_price));
    ASSERT_FALSE(placed.ok()) << c.error;
    expect_config_error(placed.error(), c.error);
  }
}

TEST_F(DisconnectedHandle, OrderIdTextMustBeA32BitInteger) {
  // 2147483648 and -2147483649 lie one step outside the 32-bit range. Blanks around the number, a
  // sign alone and digits other than 0 to 9 are refused too.
  for (const char* text : {"12a", "", "+", "-", " 12", "12 ", "1.0", "99999999999", "2147483648",
                           "-2147483649", "0x10", "١٢"}) {
    auto cancelled = handle.cancel("DU1", text);
    ASSERT_FALSE(cancelled.ok()) << text;
    expect_config_error(cancelled.error(), std::string("Invalid order ID: ") + text);
  }
  // Readable ids get as far as the client.
  for (const char* text : {"+12", "-5", "0", "2147483647", "-2147483648", "007"}) {
    expect_config_error(handle.cancel("DU1", text).error(), "IBKR client disconnected");
  }
}

TEST_F(DisconnectedHandle, SwitchAccountTakesAnyIdentifier) {
  ASSERT_TRUE(handle.switch_account("NOT-MANAGED").ok());
  EXPECT_EQ(handle.account_id(), "NOT-MANAGED");
  EXPECT_EQ(handle.broker_name(), "ibkr");
  // Answers ok with no client, unlike the requests in the first test.
  EXPECT_TRUE(handle.request_order_history(0, 1).ok());
}

TEST_F(DisconnectedHandle, DisconnectWithoutClientSetsTheFlagEachTime) {
  handle.disconnect();
  // The second call finds the flag set and still runs through, so both lines are logged again.
  handle.disconnect();
  EXPECT_TRUE(shutdown->load());
  EXPECT_EQ(lines.lines(), (std::vector<std::string>{
                               "[ibkr] disconnect: setting shutdown flag\n",
                               "[ibkr] disconnect: client already gone\n",
                               "[ibkr] disconnect: setting shutdown flag\n",
                               "[ibkr] disconnect: client already gone\n",
                           }));
}

}  // namespace
}  // namespace vexmoor::ibkr

namespace vexmoor::ibkr {
namespace {

// The highest order id used, kept across runs per gateway and client id.
TEST(OrderIdFloor, KeepsTheHighestIdAndSetsACorruptFileAside) {
  const testsupport::TempDir dir;
  LineCollector lines;
  {
    // The block ends this object before the directory is opened again, so the 12 read below must
    // come from the file.
    OrderIdFloor floor = OrderIdFloor::open_in(dir.path(), "127.0.0.1:4002", 7);
    EXPECT_EQ(floor.highest(), 0);
    floor.record(12);
    floor.record(9);  // never lower
    EXPECT_EQ(floor.highest(), 12);
  }
  EXPECT_EQ(OrderIdFloor::open_in(dir.path(), "127.0.0.1:4002", 7).highest(), 12);
  EXPECT_EQ(OrderIdFloor::open_in(dir.path(), "127.0.0.1:4002", 8).highest(), 0) << "per client id";

  const auto file = dir.path() / "127.0.0.1_4002-7";
  ASSERT_TRUE(std::filesystem::exists(file));
  { std::ofstream(file) << "twelve\n"; }
  // Opening a file without a readable id moves it aside and starts from 0 instead of failing.
  EXPECT_EQ(OrderIdFloor::open_in(dir.path(), "127.0.0.1:4002", 7).highest(), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "127.0.0.1_4002-7.corrupt"))
      << "kept, not overwritten";
  EXPECT_EQ(lines.count("[ibkr] " + file.string() + " does not hold an order id; kept as " +
                        file.string() + ".corrupt, the gateway's next id is used\n"),
            1u);
}

}  // namespace
}  // namespace vexmoor::ibkr
