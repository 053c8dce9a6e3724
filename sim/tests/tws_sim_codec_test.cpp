// The simulator's own wire layouts: what it sends per server version, and how
// it reads requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoders.hpp"
#include "handshake.hpp"
#include "request_decoder.hpp"
#include "tws_sim/scenario.hpp"
#include "tws_sim_orders.hpp"
#include "wire.hpp"

namespace vexmoor::tws_sim {
namespace {

using tws_test::limit_order_176;

constexpr std::size_t kDeltaNeutralOrderType = 65;

TEST(TwsSimPlaceOrder, DecodesTheLimitOrderLayoutAtServerVersion176) {
  const auto fields = limit_order_176();
  ASSERT_EQ(fields.size(), 115u);
  const DecodedRequest r = decode_request(fields, 176);
  EXPECT_EQ(r.problem, RequestProblem::None) << r.error;
  EXPECT_EQ(r.name, "placeOrder");
  EXPECT_EQ(r.fields["orderId"], 42);
  EXPECT_EQ(r.fields["contract.symbol"], "AAPL");
  EXPECT_EQ(r.fields["contract.exchange"], "SMART");
  EXPECT_EQ(r.fields["action"], "BUY");
  EXPECT_EQ(r.fields["totalQuantity"], 10.0);
  EXPECT_EQ(r.fields["lmtPrice"], 150.25);
  EXPECT_TRUE(r.fields["auxPrice"].is_null());
  EXPECT_EQ(r.fields["tif"], "DAY");
  EXPECT_EQ(r.fields["account"], "DU1234567");
  EXPECT_EQ(r.fields["transmit"], true);
  EXPECT_EQ(r.fields["manualOrderTime"], "");
  EXPECT_EQ(r.error_id, 42);
}

TEST(TwsSimPlaceOrder, FollowsServerVersionAndDataDependentFields) {
  struct Case {
    const char* what;
    int server_version;
    std::vector<std::string> fields;
    RequestProblem expected;
  };
  auto without_last = [](std::vector<std::string> f, std::size_t n) {
    f.resize(f.size() - n);
    return f;
  };
  auto at_144 = [&](std::string version) {
    auto f = without_last(limit_order_176(), 8);  // fields from 145 on
    f.insert(f.begin() + 1, version);
    return f;
  };
  auto with_delta_neutral_block = [] {
    auto f = limit_order_176();
    f[kDeltaNeutralOrderType] = "None";
    const std::vector<std::string> block{"0", "", "", "", "?", "0", "0", ""};
    f.insert(f.begin() + kDeltaNeutralOrderType + 2, block.begin(), block.end());
    return f;
  };
  auto with_price_condition = [] {
    auto f = limit_order_176();
    // conditions count at 90, then type 1 and its six fields, ignoreRth, cancelOrder
    f[90] = "1";
    const std::vector<std::string> block{"1", "a", "1", "151.5", "265598", "SMART", "0", "0", "0"};
    f.insert(f.begin() + 91, block.begin(), block.end());
    return f;
  };
  const std::vector<Case> cases = {
      {"169 has the same layout as 176", 169, limit_order_176(), RequestProblem::None},
      {"168 has no manualOrderTime", 168, without_last(limit_order_176(), 1), RequestProblem::None},
      {"a trailing field is refused", 168, limit_order_176(), RequestProblem::Unreadable},
      {"a missing field is refused", 176, without_last(limit_order_176(), 1),
       RequestProblem::Unreadable},
      {"below 145 the version field comes first", 144, at_144("45"), RequestProblem::None},
      {"an unexpected version is refused", 144, at_144("44"), RequestProblem::Invalid},
      {"deltaNeutralOrderType None brings 8 fields", 176, with_delta_neutral_block(),
       RequestProblem::None},
      {"a price condition", 176, with_price_condition(), RequestProblem::None},
  };
  for (const auto& c : cases) {
    const DecodedRequest r = decode_request(c.fields, c.server_version);
    EXPECT_EQ(r.problem, c.expected) << c.what << ": " << r.error;
  }
}

TEST(TwsSimPlaceOrder, MarketOrderHasNoLimitPrice) {
  auto fields = limit_order_176();
  fields[18] = "MKT";
  fields[19] = "";
  const DecodedRequest r = decode_request(fields, 176);
  ASSERT_EQ(r.problem, RequestProblem::None) << r.error;
  EXPECT_EQ(r.fields["orderType"], "MKT");
  EXPECT_TRUE(r.fields["lmtPrice"].is_null());
}

TEST(TwsSimRequestDecoder, ChecksLayoutVersionAndServerVersion) {
  struct Case {
    std::vector<std::string> fields;
    int server_version;
    RequestProblem expected;
    const char* name;
  };
  const std::vector<Case> cases = {
      {{"71", "2", "2001", ""}, 176, RequestProblem::None, "startApi"},
      {{"71", "1", "2001", ""}, 176, RequestProblem::Invalid, "startApi"},
      {{"9", "8", "5", "0", "AAPL", "STK", "", "0.0", "", "", "SMART", "", "USD", "", "", "0", "",
        "", ""},
       176,
       RequestProblem::None,
       "reqContractDetails"},
      {{"9", "8", "5", "0", "AAPL", "STK", "", "0.0", "", "", "SMART", "", "USD", "", "", "0", "",
        "", ""},
       175,
       RequestProblem::Unreadable,
       "reqContractDetails"},
      {{"9", "8", "5", "0", "AAPL", "STK", "", "0.0", "", "", "SMART", "", "USD", "", "", "0", "",
        ""},
       175,
       RequestProblem::None,
       "reqContractDetails"},
      {{"4", "1", "42", ""}, 169, RequestProblem::None, "cancelOrder"},
      {{"4", "1", "42", ""}, 168, RequestProblem::Unreadable, "cancelOrder"},
      {{"4", "1", "42"}, 168, RequestProblem::None, "cancelOrder"},
      {{"4", "1", "42"}, 169, RequestProblem::Unreadable, "cancelOrder"},
      {{"92", "5", "DU1234567", ""}, 127, RequestProblem::None, "reqPnL"},
      {{"92", "5", "DU1234567", ""}, 126, RequestProblem::Invalid, "reqPnL"},
      {{"81", "6", "AAP"}, 107, RequestProblem::Invalid, "reqMatchingSymbols"},
      {{"62", "1", "3", "All", "NetLiquidation,$LEDGER:ALL"},
       176,
       RequestProblem::None,
       "reqAccountSummary"},
      {{"8", "1", "x"}, 176, RequestProblem::Unreadable, "reqIds"},
      {{"999", "1"}, 176, RequestProblem::Unknown, "unknown"},
      {{"abc", "1"}, 176, RequestProblem::Unreadable, "malformed"},
  };
  for (const auto& c : cases) {
    const DecodedRequest r = decode_request(c.fields, c.server_version);
    EXPECT_EQ(r.problem, c.expected)
        << c.fields.front() << " at " << c.server_version << ": " << r.error;
    EXPECT_EQ(r.name, c.name);
  }
}

TEST(TwsSimRequestDecoder, ErrorRepliesCarryTheRequestId) {
  const DecodedRequest r = decode_request({"92", "5", "DU1234567", ""}, 126);
  EXPECT_EQ(r.error_id, 5);
  EXPECT_EQ(r.fields["account"], "DU1234567");
}

// Field counts of openOrder by server version, without the delta-neutral block.
int expected_open_order_fields(int sv) {
  if (sv >= 170) return 128;
  if (sv >= 162) return 123;
  if (sv >= 160) return 122;
  if (sv >= 158) return 121;
  if (sv >= 151) return 120;
  if (sv >= 148) return 119;
  if (sv >= 142) return 118;
  if (sv >= 141) return 112;
  if (sv >= 111) return 111;
  if (sv >= 106) return 110;
  if (sv >= 103) return 107;
  if (sv >= 102) return 106;
  return 97;
}

TEST(TwsSimEncoders, OpenOrderLayoutForEveryServerVersion) {
  OrderRecord order;
  order.order_id = 7;
  order.symbol = "MSFT";
  order.action = "SELL";
  order.total_quantity = "5";
  order.order_type = "LMT";
  order.lmt_price = "410.5";
  order.status = "PreSubmitted";
  for (int sv = kMinServerVersion; sv <= kMaxServerVersion; ++sv) {
    for (const bool delta_neutral : {true, false}) {
      order.delta_neutral_order_type = delta_neutral ? "None" : "";
      const auto fields = open_order(sv, order).items();
      const int block = delta_neutral ? 8 : 0;
      ASSERT_EQ(static_cast<int>(fields.size()), expected_open_order_fields(sv) + block)
          << "sv " << sv;
      const std::size_t status_at = 86 + (sv < 145 ? 1 : 0) - (sv < 103 ? 1 : 0) + block;
      EXPECT_EQ(fields[status_at], "PreSubmitted") << "sv " << sv;
    }
  }
}

TEST(TwsSimEncoders, ShortMessagesByServerVersion) {
  OrderRecord order;
  order.order_id = 7;
  order.mkt_cap_price = "12.5";
  const PnlTick tick{"1", "2", "3"};
  ContractDetailsRecord details;
  SymbolSample sample;
  sample.derivative_sec_types = {"OPT", "WAR"};
  sample.description = "APPLE INC";

  EXPECT_EQ(order_status(130, order).items()[1], "6");  // version field below 131
  EXPECT_EQ(order_status(130, order).size(), 12u);
  EXPECT_EQ(order_status(131, order).size(), 12u);
  EXPECT_EQ(order_status(131, order).items().back(), "12.5");
  EXPECT_EQ(error_message(165, -1, 2104, "x").size(), 5u);
  EXPECT_EQ(error_message(166, -1, 2104, "x").size(), 6u);
  EXPECT_EQ(pnl(128, 1, tick).size(), 3u);
  EXPECT_EQ(pnl(134, 1, tick).size(), 4u);
  EXPECT_EQ(pnl(135, 1, tick).size(), 5u);
  EXPECT_EQ(contract_data(100, 1, details).size(), 32u);
  EXPECT_EQ(contract_data(150, 1, details).size(), 38u);
  EXPECT_EQ(contract_data(163, 1, details).size(), 40u);
  EXPECT_EQ(contract_data(176, 1, details).size(), 40u);
  details.sec_ids = {{"ISIN", "US0378331005"}};
  EXPECT_EQ(contract_data(176, 1, details).size(), 42u);
  EXPECT_EQ(symbol_samples(176, 11, {&sample}).size(), 13u);
  EXPECT_EQ(symbol_samples(176, 11, {&sample}).items()[11], "APPLE INC");
  EXPECT_EQ(symbol_samples(175, 11, {&sample}).size(), 11u);
}

TEST(TwsSimEncoders, EscapesNonAsciiFromServerVersion153) {
  EXPECT_EQ(escape_non_ascii("Nestl\xC3\xA9 S.A."), "Nestl\\u00e9 S.A.");
  EXPECT_EQ(escape_non_ascii("\xF0\x9F\x98\x80"), "\\ud83d\\ude00");
  EXPECT_EQ(escape_non_ascii("bad \xFF byte"), "bad \\ufffd byte");
  EXPECT_EQ(error_message(153, 1, 200, "\xC3\xA9").items()[4], "\\u00e9");
  EXPECT_EQ(error_message(152, 1, 200, "\xC3\xA9").items()[4], "\xC3\xA9");
}

TEST(TwsSimWire, FramesAndNumbers) {
  EXPECT_EQ(encode_frame({"9", "1", "1"}), std::string("\0\0\0\x06"
                                                       "9\0"
                                                       "1\0"
                                                       "1\0",
                                                       10));
  EXPECT_EQ(format_double(0), "0");
  EXPECT_EQ(format_double(150.25), "150.25");
  EXPECT_EQ(format_double(-12.5), "-12.5");
  EXPECT_EQ(format_double(1e21), "1000000000000000000000");

  EXPECT_EQ(split_fields(std::string("61\0"
                                     "1\0",
                                     5)),
            (std::vector<std::string>{"61", "1"}));
  EXPECT_EQ(split_fields(std::string("3\0\0", 3)), (std::vector<std::string>{"3", ""}));
  EXPECT_FALSE(split_fields("61"));
  EXPECT_FALSE(split_fields(""));

  InputBuffer buffer;
  std::string payload;
  buffer.append("\0\0", 2);
  EXPECT_EQ(buffer.next_frame(payload), InputBuffer::FrameStatus::NeedMore);
  buffer.append(
      "\0\x02"
      "a\0"
      "\x01",
      5);
  EXPECT_EQ(buffer.next_frame(payload), InputBuffer::FrameStatus::Complete);
  EXPECT_EQ(payload, std::string("a\0", 2));
  buffer.append("\0\0\0", 3);
  EXPECT_EQ(buffer.next_frame(payload), InputBuffer::FrameStatus::Oversized);
}

TEST(TwsSimHandshake, ParsesAndNegotiatesVersions) {
  struct Case {
    const char* text;
    int gateway;
    std::optional<int> negotiated;
  };
  const std::vector<Case> cases = {
      {"v100..176", 176, 176},
      {"v100..176 +PACEAPI", 176, 176},
      {"v176", 176, 176},
      {"v100..200", 150, 150},
      {"v100..130", 176, 130},
      {"v177..190", 176, std::nullopt},
      {"v90..99", 176, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto range = parse_version_text(c.text);
    ASSERT_TRUE(range) << c.text;
    EXPECT_EQ(negotiate_version(*range, c.gateway), c.negotiated) << c.text;
  }
  EXPECT_EQ(parse_version_text("v100..176 +PACEAPI")->options, "+PACEAPI");
  for (const char* bad : {"", "v", "100..176", "v176..100", "vx..1", "v-1..5", "v100.176"}) {
    EXPECT_FALSE(parse_version_text(bad)) << bad;
  }
}

TEST(TwsSimScenario, ReportsMistakesWithTheirPath) {
  struct Case {
    const char* json;
    const char* message;
  };
  const std::vector<Case> cases = {
      {R"({"positions": [{"conId": 1, "symbol": "X", "position": 1, "avgCost": 2, "avgcost": 2}]})",
       "positions[0].avgcost is not a known key"},
      {R"({"server_version": 99})", "server_version must lie in 100..176"},
      {R"({"failure": {"mode": "explode"}})", "failure.mode is not a known failure mode"},
      {R"({"failure": {"mode": "close_on_request", "request": "reqFoo"}})",
       "failure.request is not a served"},
      {R"({"open_orders": [{"orderId": 1, "symbol": "X", "action": "BUY", "orderType": "LMT"}]})",
       "open_orders[0].totalQuantity is required"},
      {R"({"pnl": {"accounts": {"DU1": []}}})", "pnl.accounts.DU1 must be a non-empty array"},
      {R"({"order_outcome": {"result": "exploded"}})",
       "order_outcome.result must be one of working, filled"},
      {R"({"order_outcome": {"by_symbol": {"AAPL": {"delay": 5}}}})",
       "order_outcome.by_symbol.AAPL.delay is not a"},
      {R"({"market_data": {"quotes": [{"bid": 1}]}})", "market_data.quotes[0].symbol is required"},
      {R"({"connectivity_notices": [{"code": 2110}]})", "connectivity_notices[0].text is required"},
      {R"({"steady_quotes": {"interval_ms": -1}})",
       "steady_quotes.interval_ms must lie in 0..3600000"},
      {"{", "parse error"},
  };
  for (const auto& c : cases) {
    const auto scenario = parse_scenario(c.json);
    ASSERT_FALSE(scenario) << c.json;
    EXPECT_NE(scenario.error().text().find(c.message), std::string::npos)
        << scenario.error().text();
  }
}

TEST(TwsSimScenario, OrderDefaultsFollowTws) {
  const auto scenario = parse_scenario(R"({"managed_accounts": ["DU5"], "open_orders": [
      {"orderId": 3, "symbol": "IBM", "action": "BUY", "totalQuantity": 10, "filled": 4, "orderType": "MKT"}]})");
  ASSERT_TRUE(scenario) << scenario.error().text();
  const OrderRecord& order = scenario->open_orders.at(0);
  EXPECT_EQ(order.account, "DU5");
  EXPECT_EQ(order.lmt_price, "0");
  EXPECT_EQ(order.remaining, "6");
  EXPECT_EQ(order.delta_neutral_order_type, "None");
}

TEST(TwsSimScenario, OutcomeOfASymbolStartsFromTheDefault) {
  const auto scenario = parse_scenario(R"({"order_outcome": {"result": "filled", "delay_ms": 1000,
      "by_symbol": {"aapl": {"result": "rejected"}}}})");
  ASSERT_TRUE(scenario) << scenario.error().text();
  const OrderOutcome& aapl = scenario->order_outcome.for_symbol("AAPL");
  EXPECT_EQ(aapl.result, OrderOutcome::Result::Rejected);
  EXPECT_EQ(aapl.delay, std::chrono::milliseconds(1000));
  EXPECT_EQ(scenario->order_outcome.for_symbol("IBM").result, OrderOutcome::Result::Filled);
}

TEST(TwsSimScenario, ShippedDemoScenarioLoads) {
  const auto scenario =
      load_scenario_file(std::string(TWS_SIM_SOURCE_DIR) + "/scenarios/ibkr-demo.json");
  ASSERT_TRUE(scenario) << scenario.error().text();
  EXPECT_EQ(scenario->managed_accounts.at(0).rfind("DU", 0), 0u);
  EXPECT_FALSE(scenario->positions.empty());
  EXPECT_FALSE(scenario->open_orders.empty());
  EXPECT_FALSE(scenario->pnl.empty());
  EXPECT_FALSE(scenario->market_data.quotes.empty());
  const auto tui = load_scenario_file(std::string(TWS_SIM_SOURCE_DIR) + "/scenarios/ibkr-tui.json");
  ASSERT_TRUE(tui) << tui.error().text();
  EXPECT_EQ(tui->order_outcome.fallback.result, OrderOutcome::Result::Filled);
  EXPECT_EQ(tui->order_outcome.fallback.delay, std::chrono::milliseconds(1000));
}

}  // namespace
}  // namespace vexmoor::tws_sim
