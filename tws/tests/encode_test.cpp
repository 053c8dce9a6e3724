// Every request, byte for byte, against the protocol's documented layouts.
#include "encode.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framing.hpp"
#include "wire_helpers.hpp"

namespace tws::wire {
namespace {

using test::frame;

constexpr const char* kMax = "1.7976931348623157E308";

std::vector<std::string> fields_of(const std::string& bytes) {
  std::vector<std::string_view> views;
  split_fields(std::string_view(bytes).substr(4), views);
  return {views.begin(), views.end()};
}

TEST(EncodeTest, HandshakeOffersTheVersionRangeWithoutTerminator) {
  EXPECT_EQ(encode_handshake(100, 176), std::string("API\0\0\0\0\x09v100..176", 17));
  EXPECT_EQ(encode_handshake(176, 176), std::string("API\0\0\0\0\x04v176", 12));
}

TEST(EncodeTest, FixedRequests) {
  struct Case {
    const char* name;
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {"startApi", encode_start_api(2001), frame({"71", "2", "2001", ""})},
      {"reqIds", encode_req_ids(), frame({"8", "1", "1"})},
      {"reqManagedAccts", encode_req_managed_accounts(), frame({"17", "1"})},
      {"cancelAccountSummary", encode_cancel_account_summary(3), frame({"63", "1", "3"})},
      {"reqPositions", encode_req_positions(), frame({"61", "1"})},
      {"cancelPositions", encode_cancel_positions(), frame({"64", "1"})},
      {"reqAllOpenOrders", encode_req_all_open_orders(), frame({"16", "1"})},
      {"cancelPnL", encode_cancel_pnl(5), frame({"93", "5"})},
      {"cancelOrder 176", encode_cancel_order(176, 42), frame({"4", "1", "42", ""})},
      {"cancelOrder 169", encode_cancel_order(169, 42), frame({"4", "1", "42", ""})},
      {"cancelOrder 168", encode_cancel_order(168, 42), frame({"4", "1", "42"})},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  // The documented examples, with their length prefixes.
  EXPECT_EQ(encode_start_api(2001).substr(0, 4), std::string("\0\0\0\x0B", 4));
  EXPECT_EQ(encode_cancel_order(176, 42).substr(0, 4), std::string("\0\0\0\x08", 4));
}

TEST(EncodeTest, RequestsWithTexts) {
  EXPECT_EQ(*encode_req_account_summary(3, "All", "NetLiquidation,BuyingPower"),
            frame({"62", "1", "3", "All", "NetLiquidation,BuyingPower"}));
  EXPECT_EQ(encode_req_account_summary(3, "All", "NetLiquidation,BuyingPower")->substr(0, 4),
            std::string("\0\0\0\x26", 4));
  EXPECT_EQ(*encode_req_pnl(176, 5, "DU1234567"), frame({"92", "5", "DU1234567", ""}));
  EXPECT_EQ(*encode_req_pnl(127, 5, "DU1234567"), frame({"92", "5", "DU1234567", ""}));
  EXPECT_EQ(*encode_req_matching_symbols(176, 6, "AAP"), frame({"81", "6", "AAP"}));
  EXPECT_EQ(*encode_req_contract_details(176, 5, "AAPL"),
            frame({"9", "8", "5", "0", "AAPL", "STK", "", "0.0", "", "", "SMART", "", "USD", "", "",
                   "0", "", "", ""}));
  EXPECT_EQ(*encode_req_contract_details(175, 5, "AAPL"),
            frame({"9", "8", "5", "0", "AAPL", "STK", "", "0.0", "", "", "SMART", "", "USD", "", "",
                   "0", "", ""}));
}

TEST(EncodeTest, ExecutionsAndPositionPnlRequests) {
  EXPECT_EQ(*encode_req_executions(7, ExecutionFilter{}),
            frame({"7", "3", "7", "0", "", "", "", "", "", ""}));
  const ExecutionFilter filter{2001,    "DU1234567", "20260406-04:00:00", "AAPL", "STK",
                               "SMART", "BUY"};
  EXPECT_EQ(*encode_req_executions(8, filter),
            frame({"7", "3", "8", "2001", "DU1234567", "20260406-04:00:00", "AAPL", "STK", "SMART",
                   "BUY"}));
  ExecutionFilter not_ascii;
  not_ascii.symbol = "caf\xC3\xA9";
  EXPECT_EQ(encode_req_executions(8, not_ascii).failure().text,
            "the execution filter's symbol holds a character the TWS API does not accept (only "
            "printable ASCII): "
            "0xc3");
  EXPECT_EQ(*encode_req_pnl_single(176, 9, "DU1234567", 265598),
            frame({"94", "9", "DU1234567", "", "265598"}));
  EXPECT_EQ(*encode_req_pnl_single(127, 9, "DU1234567", 265598),
            frame({"94", "9", "DU1234567", "", "265598"}));
  EXPECT_EQ(encode_req_pnl_single(126, 9, "DU1234567", 265598).failure().text,
            "the gateway's server version 126 does not support position P&L requests (needs 127)");
  EXPECT_FALSE(encode_req_pnl_single(176, 9, "DU1\n", 265598));
  EXPECT_EQ(encode_cancel_pnl_single(9), frame({"95", "9"}));
}

TEST(EncodeTest, MarketDataRequests) {
  // The documented snapshot example at 176 (request id 7): 20 fields.
  EXPECT_EQ(*encode_req_mkt_data(176, 7, "AAPL", true),
            frame({"1",     "11", "7",   "0", "AAPL", "STK", "", "0.0", "",  "",
                   "SMART", "",   "USD", "",  "",     "0",   "", "1",   "0", ""}));
  // Streaming; below 114 there is no regulatorySnapshot field.
  EXPECT_EQ(*encode_req_mkt_data(114, 8, "MSFT", false),
            frame({"1",     "11", "8",   "0", "MSFT", "STK", "", "0.0", "",  "",
                   "SMART", "",   "USD", "",  "",     "0",   "", "0",   "0", ""}));
  EXPECT_EQ(*encode_req_mkt_data(113, 8, "MSFT", false),
            frame({"1", "11", "8", "0", "MSFT", "STK", "", "0.0", "", "", "SMART", "", "USD", "",
                   "", "0", "", "0", ""}));
  EXPECT_EQ(encode_cancel_mkt_data(7), frame({"2", "1", "7"}));
  // The length prefix counts the payload: 6 bytes here, 7 below.
  EXPECT_EQ(encode_cancel_mkt_data(7).substr(0, 4), std::string("\0\0\0\x06", 4));
  EXPECT_EQ(encode_req_market_data_type(3), frame({"59", "1", "3"}));
  EXPECT_EQ(encode_req_market_data_type(3).substr(0, 4), std::string("\0\0\0\x07", 4));
  EXPECT_FALSE(encode_req_mkt_data(176, 7, "AAPL\n", true));
}

TEST(EncodeTest, RefusesRequestsTheServerVersionLacks) {
  const auto pnl = encode_req_pnl(126, 5, "DU1");
  ASSERT_FALSE(pnl);
  EXPECT_EQ(pnl.failure().text,
            "the gateway's server version 126 does not support P&L requests (needs 127)");
  EXPECT_FALSE(encode_req_matching_symbols(107, 6, "AAP"));
  EXPECT_TRUE(encode_req_matching_symbols(108, 6, "AAP"));
}

TEST(EncodeTest, RefusesTextsOutsidePrintableAscii) {
  EXPECT_FALSE(encode_req_matching_symbols(176, 6, "caf\xC3\xA9"));
  EXPECT_FALSE(encode_req_account_summary(3, "All", std::string("A\0B", 3)));
  EXPECT_FALSE(encode_req_pnl(176, 5, "DU1\n"));
  EXPECT_FALSE(encode_req_contract_details(176, 5, "AAPL\x7F"));
  const auto refused = encode_req_matching_symbols(176, 6, "a\tb");
  ASSERT_FALSE(refused);
  EXPECT_EQ(
      refused.failure().text,
      "the search text holds a character the TWS API does not accept (only printable ASCII): 0x09");
}

StockOrder limit_buy() {
  return StockOrder{"AAPL", Action::Buy,      10,          OrderType::Limit,
                    150.25, TimeInForce::Day, "DU1234567", {}};
}

TEST(EncodePlaceOrderTest, LimitOrderAtVersion176MatchesTheDocumentedPayload) {
  const std::vector<std::string> want = {
      "3",  "42", "0", "AAPL", "STK", "",   "0.0", "",       "",   "SMART", "",   "USD",
      "",   "",   "",  "",     "BUY", "10", "LMT", "150.25", "",   "DAY",   "",   "DU1234567",
      "",   "0",  "",  "1",    "0",   "0",  "0",   "0",      "0",  "0",     "0",  "",
      "0",  "",   "",  "",     "",    "",   "",    "",       "0",  "",      "-1", "0",
      "",   "",   "0", "",     "",    "0",  "0",   "",       "0",  "",      "",   "",
      "",   "",   "0", "",     "",    "",   "",    "0",      "",   "",      "",   "",
      "",   "",   "",  "",     "",    "",   "0",   "",       "",   "0",     "0",  "",
      "",   "0",  "",  "0",    "0",   "0",  "0",   "",       kMax, kMax,    kMax, kMax,
      kMax, "0",  "",  "",     "",    "",   "",    "",       "",   "",      "0",  "0",
      "0",  "",   "",  "",     "0",   "",   ""};
  ASSERT_EQ(want.size(), 115u);
  EXPECT_EQ(*encode_place_order(176, 42, limit_buy()), frame(want));
}

TEST(EncodePlaceOrderTest, MarketSellGtcChangesOnlyItsFields) {
  StockOrder order = limit_buy();
  order.type = OrderType::Market;
  order.limit_price = 99.0;  // ignored for a market order
  order.action = Action::Sell;
  order.tif = TimeInForce::Gtc;
  auto limit = fields_of(*encode_place_order(176, 42, limit_buy()));
  const auto market = fields_of(*encode_place_order(176, 42, order));
  limit[16] = "SELL";
  limit[18] = "MKT";
  limit[19] = "";
  limit[21] = "GTC";
  EXPECT_EQ(market, limit);
  order.tif = TimeInForce::Ioc;
  EXPECT_EQ(fields_of(*encode_place_order(176, 42, order))[21], "IOC");
}

// Stops, stop-limits and trailing stops change only their own fields of
// the limit order's payload; a bracket's orders their links as well.
TEST(EncodePlaceOrderTest, StopTypesAndBracketLinksChangeOnlyTheirFields) {
  const auto base = fields_of(*encode_place_order(176, 42, limit_buy()));
  struct Case {
    const char* name;
    void (*change)(StockOrder&);
    std::vector<std::pair<std::size_t, std::string>> fields;  // position, value
  };
  const Case cases[] = {
      {"stop",
       [](StockOrder& o) {
         o.type = OrderType::Stop;
         o.aux_price = 148.5;
       },
       {{18, "STP"}, {19, ""}, {20, "148.5"}}},
      {"stop-limit",
       [](StockOrder& o) {
         o.type = OrderType::StopLimit;
         o.aux_price = 150.0;
       },
       {{18, "STP LMT"}, {19, "150.25"}, {20, "150"}}},
      {"trailing amount",
       [](StockOrder& o) {
         o.type = OrderType::Trailing;
         o.aux_price = 0.5;
       },
       {{18, "TRAIL"}, {19, ""}, {20, "0.5"}}},
      {"trailing percent",
       [](StockOrder& o) {
         o.type = OrderType::Trailing;
         o.aux_price = 0.5;  // a percentage takes its place
         o.trailing_percent = 1.5;
       },
       {{18, "TRAIL"}, {19, ""}, {20, ""}, {70, "1.5"}}},
      {"bracket child",
       [](StockOrder& o) {
         o.oca_group = "vx-41";
         o.parent_id = 41;
         o.transmit = false;
       },
       {{22, "vx-41"}, {27, "0"}, {28, "41"}}},
  };
  for (const Case& c : cases) {
    StockOrder order = limit_buy();
    c.change(order);
    auto want = base;
    for (const auto& [at, value] : c.fields) want[at] = value;
    const auto got = encode_place_order(176, 42, order);
    ASSERT_TRUE(got) << c.name << ": " << got.failure().text;
    EXPECT_EQ(fields_of(*got), want) << c.name;
  }
  StockOrder no_stop = limit_buy();
  no_stop.type = OrderType::Stop;
  EXPECT_EQ(encode_place_order(176, 1, no_stop).failure().text, "a stop order needs a stop price");
  StockOrder no_distance = limit_buy();
  no_distance.type = OrderType::Trailing;
  EXPECT_EQ(encode_place_order(176, 1, no_distance).failure().text,
            "a trailing stop needs an amount or a percentage");
  StockOrder bad_group = limit_buy();
  bad_group.oca_group = "a\nb";
  EXPECT_FALSE(encode_place_order(176, 1, bad_group));
}

TEST(EncodePlaceOrderTest, FieldCountFollowsTheServerVersion) {
  // Counts of a simple stock order per server version (message id included).
  const std::pair<int, std::size_t> counts[] = {
      {100, 90},  {101, 90},  {102, 98},  {103, 99},  {104, 99},  {105, 100}, {106, 102},
      {110, 102}, {111, 103}, {137, 103}, {138, 105}, {139, 107}, {140, 107}, {141, 108},
      {144, 108}, {145, 108}, {147, 108}, {148, 109}, {150, 109}, {151, 110}, {157, 110},
      {158, 111}, {159, 111}, {160, 112}, {161, 112}, {162, 113}, {165, 113}, {166, 114},
      {168, 114}, {169, 115}, {176, 115}};
  StockOrder order = limit_buy();
  for (const auto& [sv, count] : counts) {
    const auto f = fields_of(*encode_place_order(sv, 42, order));
    EXPECT_EQ(f.size(), count) << "sv " << sv;
    // Below 145 the message version follows the id and isOmsContainer is absent.
    EXPECT_EQ(f[1], sv < 145 ? "45" : "42") << "sv " << sv;
  }
}

TEST(EncodePlaceOrderTest, VersionGatedFieldsLandInPlace) {
  // At 144 the version field is there, isOmsContainer is not: the last
  // fields are mifid (empty) and dontUseAutoPriceForHedge.
  const auto at144 = fields_of(*encode_place_order(144, 42, limit_buy()));
  EXPECT_EQ(at144.back(), "0");
  EXPECT_EQ(at144[at144.size() - 2], "");
  // At 102 the adjustable-stop block ends the message.
  const auto at102 = fields_of(*encode_place_order(102, 42, limit_buy()));
  EXPECT_EQ(std::vector<std::string>(at102.end() - 8, at102.end()),
            (std::vector<std::string>{"0", "", kMax, kMax, kMax, kMax, kMax, "0"}));
  // 100 and 101 carry no modelCode, 103 does (after faProfile).
  EXPECT_EQ(fields_of(*encode_place_order(100, 42, limit_buy()))[44], "0");
  EXPECT_EQ(fields_of(*encode_place_order(103, 42, limit_buy()))[44], "");
}

TEST(EncodePlaceOrderTest, QuantitiesAndPrices) {
  StockOrder order = limit_buy();
  order.quantity = 0.5;
  order.limit_price = 0.0001;
  const auto f = fields_of(*encode_place_order(176, 1, order));
  EXPECT_EQ(f[17], "0.5");
  EXPECT_EQ(f[19], "0.0001");
  // Whole quantities only at version 100.
  EXPECT_FALSE(encode_place_order(100, 1, order));
  order.quantity = 3;
  EXPECT_EQ(fields_of(*encode_place_order(100, 1, order))[18], "3");  // after the version field
}

TEST(EncodePlaceOrderTest, RefusesOrdersThatCannotBeWritten) {
  StockOrder no_price = limit_buy();
  no_price.limit_price.reset();
  EXPECT_EQ(encode_place_order(176, 1, no_price).failure().text,
            "a limit order needs a limit price");
  StockOrder nan_qty = limit_buy();
  nan_qty.quantity = std::nan("");
  EXPECT_FALSE(encode_place_order(176, 1, nan_qty));
  StockOrder inf_price = limit_buy();
  inf_price.limit_price = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(encode_place_order(176, 1, inf_price));
  StockOrder bad_symbol = limit_buy();
  bad_symbol.symbol.assign("A\0B", 3);
  EXPECT_FALSE(encode_place_order(176, 1, bad_symbol));
}

}  // namespace
}  // namespace tws::wire
