// Decoding of the short messages and of contract answers, at the server
// versions where their layouts change.
#include "decode.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "wire_helpers.hpp"

namespace tws::wire {
namespace {

constexpr const char* kMax = "1.7976931348623157E308";

using test::decode_fields;

template <class T>
T decoded_as(const std::vector<std::string>& fields, int sv = 176) {
  Message m = decode_fields(fields, sv);
  if (const auto* u = std::get_if<Undecodable>(&m)) ADD_FAILURE() << "undecodable: " << u->reason;
  const T* value = std::get_if<T>(&m);
  if (value == nullptr) {
    ADD_FAILURE() << "decoded as variant index " << m.index();
    return T{};
  }
  return *value;
}

Undecodable undecodable(const std::vector<std::string>& fields, int sv = 176) {
  Message m = decode_fields(fields, sv);
  const auto* u = std::get_if<Undecodable>(&m);
  if (u == nullptr) {
    ADD_FAILURE() << "decoded, as variant index " << m.index();
    return {};
  }
  return *u;
}

TEST(DecodeErrorTest, LayoutDependsOnTheServerVersion) {
  const auto at176 = decoded_as<ErrorMessage>(
      {"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm", ""});
  EXPECT_EQ(at176, (ErrorMessage{-1, 2104, "Market data farm connection is OK:usfarm", ""}));
  EXPECT_TRUE(at176.is_warning());
  // Below 166 there is no advancedOrderRejectJson; at 166 it is required.
  EXPECT_EQ(decoded_as<ErrorMessage>({"4", "2", "7", "200", "No security definition"}, 165).code,
            200);
  EXPECT_EQ(undecodable({"4", "2", "7", "200", "No security definition"}, 166).request_id, 7);
  const auto with_json = decoded_as<ErrorMessage>(
      {"4", "2", "12", "201", "Order rejected", "{\"reason\":\"caf\\u00e9\"}"});
  EXPECT_EQ(with_json.advanced_order_reject_json, "{\"reason\":\"caf\xC3\xA9\"}");
  EXPECT_FALSE(with_json.is_warning());
}

TEST(DecodeErrorTest, TextEscapesAreDecodedFromVersion153) {
  EXPECT_EQ(decoded_as<ErrorMessage>({"4", "2", "1", "201", "Ordre refus\\u00e9"}, 153).text,
            "Ordre refus\xC3\xA9");
  EXPECT_EQ(decoded_as<ErrorMessage>({"4", "2", "1", "201", "Ordre refus\\u00e9"}, 152).text,
            "Ordre refus\\u00e9");
}

TEST(DecodeErrorTest, OldestFormIsOneText) {
  EXPECT_EQ(decoded_as<ErrorMessage>({"4", "1", "something went wrong"}),
            (ErrorMessage{-1, 0, "something went wrong", ""}));
}

TEST(UnicodeEscapesTest, DecodesOnlyWellFormedEscapes) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"},
      {"\\u0041\\u00e9\\u20AC", "A\xC3\xA9\xE2\x82\xAC"},
      {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},  // a surrogate pair
      {"\\ud83d x", "\xEF\xBF\xBD x"},         // a lone high surrogate
      {"\\u12", "\\u12"},                      // too short
      {"\\uZZZZ", "\\uZZZZ"},                  // not hex
      {"back\\slash", "back\\slash"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decode_unicode_escapes(in), out) << in;
}

TEST(DecodeTest, ConnectionMessages) {
  EXPECT_EQ(decoded_as<NextValidId>({"9", "1", "1"}).order_id, 1);
  EXPECT_EQ(decoded_as<ManagedAccounts>({"15", "1", "DU1111111,DU2222222"}).accounts,
            (std::vector<std::string>{"DU1111111", "DU2222222"}));
  EXPECT_EQ(decoded_as<ManagedAccounts>({"15", "1", " DU1, ,DU2,"}).accounts,
            (std::vector<std::string>{"DU1", "DU2"}));
  EXPECT_TRUE(decoded_as<ManagedAccounts>({"15", "1", ""}).accounts.empty());
}

TEST(DecodeTest, AccountSummary) {
  EXPECT_EQ(decoded_as<AccountSummaryRow>(
                {"63", "1", "1001", "DU9000001", "BuyingPower", "300000.00", "EUR"}),
            (AccountSummaryRow{1001, "DU9000001", "BuyingPower", "300000.00", "EUR"}));
  EXPECT_EQ(decoded_as<AccountSummaryRow>({"63", "1", "3", "DU1", "AccountType", "INDIVIDUAL", ""})
                .currency,
            "");
  EXPECT_EQ(decoded_as<AccountSummaryEnd>({"64", "1", "1001"}).request_id, 1001);
}

TEST(DecodeTest, Position) {
  const auto p = decoded_as<Position>({"61", "3", "DU9000001", "3691937", "AMZN", "STK", "", "0.0",
                                       "", "", "NASDAQ", "USD", "AMZN", "NMS", "15", "200.25"});
  EXPECT_EQ(p.account, "DU9000001");
  EXPECT_EQ(p.contract.con_id, 3691937);
  EXPECT_EQ(p.contract.symbol, "AMZN");
  EXPECT_EQ(p.contract.trading_class, "NMS");
  EXPECT_EQ(p.position, 15.0);
  EXPECT_EQ(p.avg_cost, 200.25);
  // Version 2 carries no average cost; fractional and negative positions.
  const auto v2 = decoded_as<Position>(
      {"61", "2", "DU1", "4321", "XYZ", "STK", "", "0", "", "", "", "USD", "XYZ", "XYZ", "-0.5"});
  EXPECT_EQ(v2.position, -0.5);
  EXPECT_EQ(v2.avg_cost, 0.0);
  EXPECT_TRUE(std::holds_alternative<PositionEnd>(decode_fields({"62", "1"})));
}

TEST(DecodeTest, PnlFieldsFollowTheServerVersion) {
  const std::vector<std::string> five = {"94", "5", "12.5", "-3", "7.25"};
  EXPECT_EQ(decoded_as<Pnl>({"94", "5", "12.5"}, 128), (Pnl{5, 12.5, std::nullopt, std::nullopt}));
  EXPECT_EQ(decoded_as<Pnl>({"94", "5", "12.5", "-3"}, 134), (Pnl{5, 12.5, -3.0, std::nullopt}));
  EXPECT_EQ(decoded_as<Pnl>(five, 135), (Pnl{5, 12.5, -3.0, 7.25}));
  EXPECT_EQ(undecodable({"94", "5", "12.5", "-3"}, 135).request_id, 5);
  // The largest double means "unset", in any of the three.
  EXPECT_EQ(decoded_as<Pnl>({"94", "5", kMax, kMax, "0"}),
            (Pnl{5, std::nullopt, std::nullopt, 0.0}));
}

TEST(DecodeTest, CommissionReport) {
  const auto c = decoded_as<CommissionReport>(
      {"59", "1", "0001f4e8.67d5.01.01", "1.0", "USD", kMax, kMax, ""});
  EXPECT_EQ(c.exec_id, "0001f4e8.67d5.01.01");
  EXPECT_EQ(c.commission, 1.0);
  EXPECT_EQ(c.realized_pnl, std::nullopt);
  EXPECT_EQ(c.yield, std::nullopt);
  EXPECT_EQ(c.yield_redemption_date, 0);
}

TEST(DecodeTest, ExecDetailsAtBothLayouts) {
  const std::vector<std::string> at176 = {"11",
                                          "-1",
                                          "42",
                                          "265598",
                                          "AAPL",
                                          "STK",
                                          "",
                                          "0.0",
                                          "",
                                          "",
                                          "ISLAND",
                                          "USD",
                                          "AAPL",
                                          "NMS",
                                          "0001f4e8.67d5.01.01",
                                          "20240229 12:41:55",
                                          "DU1234567",
                                          "ISLAND",
                                          "BOT",
                                          "10",
                                          "150.25",
                                          "1518189976",
                                          "2001",
                                          "0",
                                          "10",
                                          "150.25",
                                          "ref",
                                          "",
                                          "",
                                          "",
                                          "1"};
  ASSERT_EQ(at176.size(), 31u);
  const auto e = decoded_as<Execution>(at176);
  EXPECT_EQ(e.request_id, -1);
  EXPECT_EQ(e.order_id, 42);
  EXPECT_EQ(e.contract.con_id, 265598);
  EXPECT_EQ(e.side, "BOT");
  EXPECT_EQ(e.shares, 10.0);
  EXPECT_EQ(e.perm_id, 1518189976);
  EXPECT_EQ(e.order_ref, "ref");
  // Below 136: a message version after the id, no lastLiquidity.
  std::vector<std::string> at135(at176.begin(), at176.end() - 1);
  at135.insert(at135.begin() + 1, "10");
  EXPECT_EQ(decoded_as<Execution>(at135, 135), e);
}

TEST(DecodeTest, SymbolSamplesCarryDescriptionsFrom176) {
  const auto s = decoded_as<SymbolSamples>(
      {"79",        "11", "2",     "265598", "AAPL", "STK",  "NASDAQ", "USD", "2", "OPT", "WAR",
       "APPLE INC", "",   "12345", "AAPL",   "STK",  "MEXI", "MXN",    "0",   "",  ""});
  EXPECT_EQ(s.request_id, 11);
  ASSERT_EQ(s.descriptions.size(), 2u);
  EXPECT_EQ(s.descriptions[0],
            (ContractDescription{
                265598, "AAPL", "STK", "NASDAQ", "USD", {"OPT", "WAR"}, "APPLE INC", ""}));
  EXPECT_EQ(s.descriptions[1].currency, "MXN");
  EXPECT_EQ(s.descriptions[1].description, "");
  const auto old = decoded_as<SymbolSamples>(
      {"79", "11", "1", "265598", "AAPL", "STK", "NASDAQ", "USD", "0"}, 175);
  ASSERT_EQ(old.descriptions.size(), 1u);
  EXPECT_EQ(old.descriptions[0].description, "");
}

TEST(DecodeTest, SymbolSamplesWithImpossibleCountsDoNotDecode) {
  EXPECT_EQ(undecodable({"79", "11", "1000000", "1"}).request_id, 11);
  EXPECT_EQ(undecodable({"79", "11", "-1"}).request_id, 11);
  EXPECT_EQ(
      undecodable({"79", "11", "1", "1", "A", "STK", "X", "USD", "99", "OPT", "", ""}).request_id,
      11);
}

std::vector<std::string> contract_data_176() {
  // A gateway capture, less the two fields that exist only above 176.
  return {"10",
          "1001",
          "AAPL",
          "STK",
          "",
          "0",
          "",
          "SMART",
          "USD",
          "AAPL",
          "NMS",
          "NMS",
          "265598",
          "0.01",
          "",
          "ACTIVETIM,AD,ADDONT,WHATIF",
          "SMART,AMEX,NYSE,T24X",
          "1",
          "0",
          "APPLE INC",
          "NASDAQ",
          "",
          "Technology",
          "Computers",
          "Computers",
          "US/Eastern",
          "20260405:CLOSED;20260406:0400-20260406:2000",
          "20260405:CLOSED;20260406:0930-20260406:1600",
          "",
          "",
          "1",
          "ISIN",
          "US0378331005",
          "1",
          "",
          "",
          "26,26,26",
          "",
          "COMMON",
          "0.0001",
          "0.0001",
          "100"};
}

TEST(DecodeContractDataTest, Version176) {
  const auto d = decoded_as<ContractDetails>(contract_data_176());
  EXPECT_EQ(d.request_id, 1001);
  EXPECT_EQ(d.contract.con_id, 265598);
  EXPECT_EQ(d.contract.symbol, "AAPL");
  EXPECT_EQ(d.contract.sec_type, "STK");
  EXPECT_EQ(d.contract.currency, "USD");
  EXPECT_EQ(d.contract.multiplier, "");
  EXPECT_EQ(d.contract.primary_exchange, "NASDAQ");
  EXPECT_EQ(d.min_tick, 0.01);
  EXPECT_EQ(d.long_name, "APPLE INC");
  EXPECT_EQ(d.description, std::nullopt);
  EXPECT_EQ(d.time_zone_id, "US/Eastern");
  EXPECT_EQ(d.trading_hours,
            (std::vector<std::string>{"20260405:CLOSED", "20260406:0400-20260406:2000"}));
  EXPECT_EQ(d.stock_type, "COMMON");
  auto short_by_one = contract_data_176();
  short_by_one.pop_back();
  EXPECT_EQ(undecodable(short_by_one).request_id, 1001);
}

TEST(DecodeContractDataTest, OlderLayouts) {
  // 150: a message version after the id and mdSizeMultiplier after minTick;
  // no stockType (152) and no size rules (164).
  auto at150 = contract_data_176();
  at150.resize(at150.size() - 4);         // stockType and the size rules
  at150.insert(at150.begin() + 14, "1");  // mdSizeMultiplier
  at150.insert(at150.begin() + 1, "8");   // version
  const auto d = decoded_as<ContractDetails>(at150, 150);
  EXPECT_EQ(d.request_id, 1001);
  EXPECT_EQ(d.contract.con_id, 265598);
  EXPECT_EQ(d.long_name, "APPLE INC");
  EXPECT_EQ(d.stock_type, "");
  // 163 alone adds sizeMinTick.
  auto at163 = at150;
  at163.push_back("COMMON");
  at163.push_back("0.0001");
  EXPECT_EQ(decoded_as<ContractDetails>(at163, 163).stock_type, "COMMON");
  // Long names escape non-ASCII from 153.
  auto escaped = contract_data_176();
  escaped[19] = "SOCI\\u00c9T\\u00c9 G\\u00c9N\\u00c9RALE";
  EXPECT_EQ(decoded_as<ContractDetails>(escaped).long_name,
            "SOCI\xC3\x89T\xC3\x89 G\xC3\x89N\xC3\x89RALE");
  EXPECT_EQ(decoded_as<ContractDetailsEnd>({"52", "1", "1001"}).request_id, 1001);
}

TEST(DecodeTest, UnknownIdsAreSkippedWhole) {
  EXPECT_EQ(std::get<Skipped>(decode_fields({"100", "1", "2"})).message_id, 100);
  EXPECT_EQ(std::get<Skipped>(decode_fields({"14", "1", "5", "1", "news", "NYSE"})).message_id, 14);
  EXPECT_EQ(std::get<Skipped>(decode_fields({"49", "1", "1700000000"})).message_id, 49);
}

TEST(DecodeTest, MalformedMessagesAreReportedNotDecoded) {
  struct Case {
    std::vector<std::string> fields;
    std::optional<std::int32_t> request_id;
  };
  const Case cases[] = {
      {{"ab"}, std::nullopt},                     // id not a number
      {{}, std::nullopt},                         // nothing at all
      {{"9", "1", "one"}, std::nullopt},          // text in a number field
      {{"9", "1"}, std::nullopt},                 // a field short
      {{"9", "1", "99999999999"}, std::nullopt},  // beyond 32 bits
      {{"61", "3", "DU1", "x", "A", "STK", "", "0", "", "", "", "USD", "A", "A", "1", "1"},
       std::nullopt},
      {{"63", "1", "7", "DU1", "NetLiquidation"}, 7},  // the request can be told
      {{"64", "1"}, std::nullopt},
      {{"94", "5", "abc", "0", "0"}, 5},
      {{"52", "1", "x"}, std::nullopt},
  };
  for (const auto& c : cases) {
    Message m = decode_fields(c.fields);
    ASSERT_TRUE(std::holds_alternative<Undecodable>(m)) << test::payload(c.fields);
    EXPECT_EQ(std::get<Undecodable>(m).request_id, c.request_id) << test::payload(c.fields);
  }
}

TEST(DecodeTest, NumberForms) {
  // Java-style doubles, Infinity, a leading plus, empty plain fields.
  EXPECT_EQ(decoded_as<Pnl>({"94", "5", "+1.5E2", "", "Infinity"}).daily, 150.0);
  EXPECT_EQ(decoded_as<Pnl>({"94", "5", "0", "", "0"}).unrealized, 0.0);
  EXPECT_TRUE(std::isinf(*decoded_as<Pnl>({"94", "5", "0", "0", "-Infinity"}).realized));
  // Beyond the double range reads as the gateway's unset value.
  EXPECT_EQ(decoded_as<Pnl>({"94", "5", "1.797693135e+308", "1e-400", "0"}),
            (Pnl{5, std::nullopt, 0.0, 0.0}));
  // Unset quantities read as NaN; digit-group commas are ignored.
  const auto p = decoded_as<Position>(
      {"61", "3", "DU1", "1", "A", "STK", "", "0", "", "", "", "USD", "A", "A", "", "0"});
  EXPECT_TRUE(std::isnan(p.position));
  EXPECT_EQ(decoded_as<Position>({"61", "3", "DU1", "1", "A", "STK", "", "0", "", "", "", "USD",
                                  "A", "A", "1,200", "0"})
                .position,
            1200.0);
}

}  // namespace
}  // namespace tws::wire
