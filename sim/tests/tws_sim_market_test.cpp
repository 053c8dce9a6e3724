// Market data from the gateway: the default ticks of a stock, live or delayed
// by the account's permission and the connection's market data type,
// snapshots, streams with steady ticks, and the connectivity notices.
#include <gtest/gtest.h>

#include <set>

#include "tws_sim_fixture.hpp"

namespace tws_test {
namespace {

constexpr const char* kQuotes = R"("market_data": {"quotes": [
    {"symbol": "AAPL", "conId": 265598, "bid": 187.43, "ask": 187.45, "last": 187.44, "bidSize": 300,
     "askSize": 200, "lastSize": 100, "volume": 51234, "close": 185.2, "lastTimestamp": 1704205800},
    {"symbol": "TSLA", "bid": 240.1, "ask": 240.3, "last": 240.2, "subscribed": false},
    {"symbol": "HALT", "bid": null, "ask": null}
  ]})";

std::string scenario(const std::string& extra = "") {
  return std::string("{") + kQuotes + (extra.empty() ? "" : ", " + extra) + "}";
}

// reqMktData of a SMART/USD stock as the broker's clients write it; 19
// fields below server version 114, which has no regulatorySnapshot.
Frame mkt_data(const std::string& req_id, const std::string& symbol, bool snapshot,
               bool regulatory_field = true) {
  Frame f = {"1", "11",    req_id, "0",   symbol, "STK", "",  "0.0", "",
             "",  "SMART", "",     "USD", "",     "",    "0", "",    snapshot ? "1" : "0"};
  if (regulatory_field) f.push_back("0");
  f.push_back("");
  return f;
}

std::vector<Frame> ticks_of(const std::vector<Frame>& frames, const std::string& msg_id) {
  std::vector<Frame> out;
  for (const auto& f : frames) {
    if (f.at(0) == msg_id) out.push_back(f);
  }
  return out;
}

class TwsSimMarket : public TwsSimFixture {};

TEST_F(TwsSimMarket, LiveSnapshotCarriesTheDefaultTicksThenItsEnd) {
  start_gateway(scenario());
  RawClient client(port());
  client.start(1);
  client.send_frame(mkt_data("7", "aapl", true));
  EXPECT_EQ(client.read_until("57"), (std::vector<Frame>{
                                         {"58", "1", "7", "1"},
                                         {"81", "7", "0.01", "9c0001", "3"},
                                         {"1", "6", "7", "1", "187.43", "300", "1"},
                                         {"2", "6", "7", "0", "300"},
                                         {"1", "6", "7", "2", "187.45", "200", "1"},
                                         {"2", "6", "7", "3", "200"},
                                         {"1", "6", "7", "4", "187.44", "100", "0"},
                                         {"2", "6", "7", "5", "100"},
                                         {"2", "6", "7", "8", "51234"},
                                         {"1", "6", "7", "9", "185.2", "0", "0"},
                                         {"46", "6", "7", "45", "1704205800"},
                                         {"57", "1", "7"},
                                     }));
  // A bid and ask the scenario leaves empty are TWS's "no quote".
  client.send_frame(mkt_data("8", "HALT", true));
  const auto halted = client.read_until("57");
  EXPECT_EQ(ticks_of(halted, "1"), (std::vector<Frame>{{"1", "6", "8", "1", "-1", "0", "1"},
                                                       {"1", "6", "8", "2", "-1", "0", "1"}}));
  EXPECT_TRUE(ticks_of(halted, "2").empty());

  bool logged = false;
  for (const auto& line : request_log()) {
    if (line["name"] != "reqMktData" || line["fields"]["reqId"] != 7) continue;
    logged = true;
    EXPECT_EQ(line["fields"]["contract.symbol"], "aapl");
    EXPECT_EQ(line["fields"]["snapshot"], true);
    EXPECT_EQ(line["fields"]["regulatorySnapshot"], false);
    EXPECT_EQ(line["fields"]["genericTickList"], "");
  }
  EXPECT_TRUE(logged);
}

TEST_F(TwsSimMarket, WithoutPermissionLiveRequestsGet354AndDelayedOnesDelayedTicks) {
  start_gateway(scenario());
  RawClient client(port());
  client.start(1);
  client.send_frame(mkt_data("1", "TSLA", true));
  const auto refused = client.barrier();
  ASSERT_EQ(ids_of(refused), (std::vector<std::string>{"4", "49"}));
  EXPECT_EQ(refused[0][2], "1");
  EXPECT_EQ(refused[0][3], "354");
  EXPECT_EQ(refused[0][4].rfind("Requested market data is not subscribed.", 0), 0u);

  client.send_frame({"59", "1", "3"});
  client.send_frame(mkt_data("2", "TSLA", true));
  const auto delayed = client.read_until("57");
  ASSERT_GE(delayed.size(), 3u);
  EXPECT_EQ(
      delayed[0],
      (Frame{"4", "2", "2", "10167",
             "Requested market data is not subscribed. Displaying delayed market data.", ""}));
  EXPECT_EQ(delayed[1], (Frame{"58", "1", "2", "3"}));
  std::vector<std::string> types;
  for (const auto& f : delayed) {
    if (f[0] == "1" || f[0] == "46") types.push_back(f[3]);
  }
  EXPECT_EQ(types, (std::vector<std::string>{"66", "67", "68", "88"}));
  EXPECT_EQ(ticks_of(delayed, "1")[0], (Frame{"1", "6", "2", "66", "240.1", "0", "0"}));

  // Delayed data asked for, live data where the account has it.
  client.send_frame(mkt_data("3", "AAPL", true));
  const auto live = client.read_until("57");
  EXPECT_EQ(live[0], (Frame{"58", "1", "3", "1"}));
  EXPECT_EQ(ticks_of(live, "1")[0][3], "1");
}

TEST_F(TwsSimMarket, RequestsThatCannotBeServed) {
  start_gateway(scenario());
  RawClient client(port());
  client.start(1);
  struct Case {
    const char* name;
    Frame request;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"unknown symbol", mkt_data("4", "NOPE", true), "200"},
      {"wrong currency",
       [] {
         Frame f = mkt_data("5", "AAPL", true);
         f[12] = "EUR";
         return f;
       }(),
       "200"},
      {"market data type 5", {"59", "1", "5"}, "321"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client.send_frame(c.request);
    const auto answer = client.barrier();
    ASSERT_EQ(ids_of(answer), (std::vector<std::string>{"4", "49"}));
    EXPECT_EQ(answer[0][3], c.code);
  }
  client.send_frame(mkt_data("6", "AAPL", false));
  client.read_until("46");
  client.send_frame(mkt_data("6", "AAPL", false));
  const auto duplicate = client.barrier();
  ASSERT_EQ(ids_of(duplicate), (std::vector<std::string>{"4", "49"}));
  EXPECT_EQ(duplicate[0][3], "322");
}

TEST_F(TwsSimMarket, LayoutFollowsTheServerVersion) {
  start_gateway(scenario());
  RawClient client(port());
  client.start(1, "v100..113");
  client.send_frame(mkt_data("1", "AAPL", true, /*regulatory_field=*/false));
  const auto frames = client.read_until("57");
  EXPECT_TRUE(ticks_of(frames, "81").empty());  // no tickReqParams before 114
  EXPECT_EQ(frames.front(), (Frame{"58", "1", "1", "1"}));
  client.send_frame(mkt_data("2", "AAPL", true));  // one field too many at 113
  const auto refused = client.barrier();
  ASSERT_EQ(ids_of(refused), (std::vector<std::string>{"4", "49"}));
  EXPECT_EQ(refused[0][2], "2");
  EXPECT_EQ(refused[0][3], "320");
}

TEST_F(TwsSimMarket, StreamsTickSteadilyUntilCancelled) {
  start_gateway(scenario(R"("steady_quotes": {"interval_ms": 40})"));
  RawClient client(port());
  client.start(1);
  client.send_frame({"59", "1", "3"});
  client.send_frame(mkt_data("9", "AAPL", false));
  client.send_frame(mkt_data("10", "TSLA", false));
  const auto burst = client.read_until("46");
  EXPECT_TRUE(ticks_of(burst, "57").empty());  // a stream has no end marker
  // Steady ticks follow for both, live and delayed, with moving prices.
  std::set<std::string> seen;
  std::set<std::string> bids;
  for (int i = 0; i < 200 && (seen.size() < 2 || bids.size() < 3); ++i) {
    const auto frame = client.read_frame();
    ASSERT_TRUE(frame);
    if (frame->at(0) != "1") continue;
    seen.insert(frame->at(2) + "/" + frame->at(3));
    if (frame->at(2) == "9" && frame->at(3) == "1") bids.insert(frame->at(4));
  }
  EXPECT_TRUE(seen.count("9/1") && seen.count("10/66")) << ::testing::PrintToString(seen);
  EXPECT_GE(bids.size(), 3u);

  client.send_frame({"2", "1", "9"});
  client.send_frame({"2", "2", "10"});  // either version of cancelMktData
  client.barrier();                     // ticks already on their way come first
  EXPECT_FALSE(client.read_frame(200ms));
}

TEST_F(TwsSimMarket, ConnectivityNoticesPauseOrEndTheStreams) {
  struct Case {
    const char* restore;
    bool ticks_after;
  };
  for (const Case c : {Case{"1102", true}, Case{"1101", false}}) {
    SCOPED_TRACE(c.restore);
    start_gateway(
        scenario(std::string(R"("steady_quotes": {"interval_ms": 30}, "connectivity_notices": [
        {"delay_ms": 600, "code": 1100}, {"delay_ms": 1200, "code": )") +
                 c.restore + "}]"));
    RawClient client(port());
    client.start(1);
    client.send_frame(mkt_data("1", "AAPL", false));
    const auto before = client.read_until("4", 10s);
    ASSERT_FALSE(before.empty());
    EXPECT_FALSE(ticks_of(before, "1").empty());
    EXPECT_EQ(before.back(), (Frame{"4", "2", "-1", "1100",
                                    "Connectivity between IB and TWS has been lost.", ""}));
    const auto during = client.read_until("4", 10s);
    ASSERT_FALSE(during.empty());
    EXPECT_EQ(during.back()[3], c.restore);
    EXPECT_EQ(during.size(), 1u);  // no tick while the link is down
    client.barrier();
    const auto after = client.read_frame(300ms);
    EXPECT_EQ(after.has_value(), c.ticks_after);
    stop_gateway();
  }
}

}  // namespace
}  // namespace tws_test

namespace tws_test {
namespace {

// An account whose equity follows the market: its NetLiquidation and
// EquityWithLoanValue rows move with the quote its position is marked at.
TEST_F(TwsSimMarket, LiveEquityRowsFollowTheQuotes) {
  start_gateway(R"({
    "managed_accounts": ["DU111"],
    "positions": [{"account": "DU111", "conId": 265598, "symbol": "AAPL", "position": 10, "avgCost": "150"}],
    "account_summary": {"DU111": {"rows": [
      {"tag": "NetLiquidation", "value": "1000", "currency": "USD"},
      {"tag": "EquityWithLoanValue", "value": "1000", "currency": "USD"},
      {"tag": "AvailableFunds", "value": "900", "currency": "USD"}]}},
    "live_equity": {"DU111": 1000},
    "market_data": {"quotes": [{"symbol": "AAPL", "conId": 265598, "bid": 151, "ask": 151.02,
                                "path": [{"bid": 148, "ask": 148.02}]}]}
  })");
  RawClient client(port());
  client.start(1);
  const auto summary = [&](const char* req_id) {
    client.send_frame(
        {"62", "1", req_id, "All", "NetLiquidation,EquityWithLoanValue,AvailableFunds"});
    std::vector<std::string> values;
    for (const Frame& row : client.read_until("64")) {
      if (row.at(0) == "63") values.push_back(row.at(4) + "=" + row.at(5));
    }
    client.send_frame({"63", "1", req_id});  // cancelAccountSummary
    return values;
  };
  EXPECT_EQ(summary("3"),
            (std::vector<std::string>{"NetLiquidation=1000", "EquityWithLoanValue=1000",
                                      "AvailableFunds=900"}));
  advance_quotes();  // the bid from 151 to 148: 10 held lose 30
  std::vector<std::string> moved;
  for (int tries = 0; tries < 200; ++tries) {
    moved = summary("4");
    if (moved.front() != "NetLiquidation=1000") break;
  }
  EXPECT_EQ(moved, (std::vector<std::string>{"NetLiquidation=970", "EquityWithLoanValue=970",
                                             "AvailableFunds=900"}));
}

}  // namespace
}  // namespace tws_test
