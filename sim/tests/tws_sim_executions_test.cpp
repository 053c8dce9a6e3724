// The executions tws-sim keeps (the scenario's earlier ones, corrections
// and repeats included), reqExecutions by its filter, and a position's P&L
// (reqPnLSingle) at the server versions where its layout changes.
#include <gtest/gtest.h>

#include <ctime>

#include "executions.hpp"
#include "tws_sim_fixture.hpp"

namespace tws_test {
namespace {

constexpr const char* kScenario = R"({
  "managed_accounts": ["DU111", "DU222"],
  "positions": [{"account": "DU111", "conId": 265598, "symbol": "AAPL", "position": 10, "avgCost": 180},
                {"account": "DU111", "conId": 272093, "symbol": "MSFT", "position": 0, "avgCost": 0}],
  "market_data": {"quotes": [{"symbol": "AAPL", "conId": 265598, "bid": 189, "ask": 191}]},
  "executions": [
    {"execId": "a.01.01", "orderId": 1, "conId": 265598, "symbol": "AAPL", "side": "BOT", "shares": 10,
     "price": 180, "commission": 1, "age_ms": 7200000},
    {"execId": "m.01.01", "orderId": 2, "conId": 272093, "symbol": "MSFT", "side": "SLD", "shares": 5,
     "price": 400, "realizedPNL": 12, "time": "20260406  10:00:00"},
    {"execId": "m.01.02", "orderId": 2, "conId": 272093, "symbol": "MSFT", "side": "SLD", "shares": 5,
     "price": 401, "realizedPNL": 16.5, "commission": "1.5", "time": "20260406  10:00:00"},
    {"execId": "b.01.01", "account": "DU222", "symbol": "AAPL", "side": "SLD", "shares": 1, "price": 1,
     "clientId": 7}
  ]
})";

class TwsSimExecutions : public TwsSimFixture {
 protected:
  void SetUp() override { start_gateway(kScenario); }
};

// Builds message 7, version 3. An empty string leaves a filter field open, and so does client id
// "0": with it the executions of client 7 come back too. The three trailing empty fields are
// filter criteria these tests leave open, but they must be sent to keep the layout.
Frame req_executions(const std::string& req_id, const std::string& client_id,
                     const std::string& account, const std::string& time,
                     const std::string& symbol) {
  return {"7", "3", req_id, client_id, account, time, symbol, "", "", ""};
}

// Keeps the order of arrival, so comparing the result checks the sequence as well as the choice.
// Commission reports (59) and the end marker (55) are dropped because only an execution (11)
// carries its execId in field 14.
std::vector<std::string> exec_ids(const std::vector<Frame>& frames) {
  std::vector<std::string> ids;
  for (const Frame& f : frames) {
    if (f.at(0) == "11") ids.push_back(f.at(14));
  }
  return ids;
}

// The dash between day and time marks the value as UTC; the other cases use a space, which is read
// as local time. strftime returns the length it wrote, here 17 characters, and that length is what
// builds the string.
std::string utc_filter_time(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%Y%m%d-%H:%M:%S", &utc));
}

TEST_F(TwsSimExecutions, TheFilterChoosesTheExecutions) {
  RawClient client(port());
  client.start(3);
  // a.01.01 is 7200000 ms old, two hours, so a cutoff 3600 s back leaves it out with an hour to
  // spare and a slow run cannot tip the result.
  const std::time_t hour_ago = std::time(nullptr) - 3600;
  const struct {
    Frame request;
    std::vector<std::string> ids;
  } cases[] = {
      {req_executions("5", "0", "", "", ""), {"a.01.01", "m.01.01", "m.01.02", "b.01.01"}},
      {req_executions("6", "0", "DU111", "", ""), {"a.01.01", "m.01.01", "m.01.02"}},
      {req_executions("7", "0", "DU111", "", "MSFT"), {"m.01.01", "m.01.02"}},
      {req_executions("8", "7", "", "", ""), {"b.01.01"}},
      // Two hours ago and a fixed day in the past: after an hour ago, none
      // (UTC) and one (local time).
      {req_executions("9", "0", "DU111", utc_filter_time(hour_ago), ""), {}},
      {req_executions("10", "0", "DU111", "20260406 09:00:00", "MSFT"), {"m.01.01", "m.01.02"}},
      {req_executions("11", "0", "DU111", "20260406 11:00:00", "MSFT"), {}},
  };
  for (const auto& c : cases) {
    client.send_frame(c.request);
    // The end marker is sent even when nothing matches, so an empty result is seen at once instead
    // of by waiting for a timeout.
    const auto answer = client.read_until("55");
    EXPECT_EQ(exec_ids(answer), c.ids) << c.request[2];
    // Without this, a case that expects no ids would pass the check above on no answer whatsoever,
    // and back() on an empty vector would be undefined.
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer.back(), (Frame{"55", "1", c.request[2]}));
  }
  // Each execution is followed by its commission report.
  client.send_frame(req_executions("12", "0", "DU111", "", "MSFT"));
  const auto answer = client.read_until("55");
  ASSERT_EQ(ids_of(answer), (std::vector<std::string>{"11", "59", "11", "59", "55"}));
  // The scenario gives m.01.01 no commission, so the default of 1 is reported. The huge number is
  // the largest double, which the TWS protocol uses for "not set"; here it stands in the yield
  // field.
  EXPECT_EQ(answer[1],
            (Frame{"59", "1", "m.01.01", "1", "USD", "12", "1.7976931348623157E308", ""}));
  EXPECT_EQ(answer[3],
            (Frame{"59", "1", "m.01.02", "1.5", "USD", "16.5", "1.7976931348623157E308", ""}));
  // The time comes back exactly as the scenario wrote it, with its two spaces.
  EXPECT_EQ(answer[0][15], "20260406  10:00:00");
  EXPECT_EQ(answer[0][1], "12");
}

// The upper end of the client's version range caps the server version agreed on, and the answer
// shrinks with it. At 176 it holds position, daily, unrealised and realised P&L and value; at 134
// the realised figure is gone, at 128 the unrealised one as well. At 126 the request itself is
// refused with error 321. The value of AAPL is 10 * 190 = 1900.
TEST_F(TwsSimExecutions, APositionsPnlAtEachLayout) {
  const struct {
    const char* version;
    Frame aapl;
    Frame msft;
  } cases[] = {
      // AAPL marked at the middle of its quote: (190 - 180) * 10; MSFT
      // closed, its realised as the correction has it.
      {"v100..176",
       {"95", "5", "10", "100", "100", "0", "1900"},
       {"95", "6", "0", "16.5", "0", "16.5", "0"}},
      {"v100..134", {"95", "5", "10", "100", "100", "1900"}, {"95", "6", "0", "16.5", "0", "0"}},
      {"v100..128", {"95", "5", "10", "100", "1900"}, {"95", "6", "0", "16.5", "0"}},
  };
  for (const auto& c : cases) {
    RawClient client(port());
    client.start(3, c.version);
    client.send_frame({"94", "5", "DU111", "", "265598"});
    client.send_frame({"94", "6", "DU111", "", "272093"});
    client.send_frame({"94", "7", "DU222", "", "265598"});  // not held there: no answer
    // 95 sent by a client is the cancel, while 95 from the gateway is the P&L answer. The cancel
    // brings no reply; its trace in the request log is checked at the end of the test.
    client.send_frame({"95", "5"});
    const auto answers = client.barrier();
    // Three requests but two answers: the barrier's 49 proves that the DU222 request was handled
    // and stayed silent, not merely late.
    ASSERT_EQ(ids_of(answers), (std::vector<std::string>{"95", "95", "49"})) << c.version;
    EXPECT_EQ(answers[0], c.aapl) << c.version;
    EXPECT_EQ(answers[1], c.msft) << c.version;
  }
  RawClient old(port());
  old.start(4, "v100..126");
  old.send_frame({"94", "5", "DU111", "", "265598"});
  const auto refused = old.read_frame();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->at(3), "321");
  bool logged = false;
  for (const auto& line : request_log())
    logged = logged || line.value("name", "") == "cancelPnLSingle";
  EXPECT_TRUE(logged);
}

// Works on the parser alone, without a gateway. What an execution leaves out is derived from the
// rest: the only managed account, the cumulative quantity from the shares, the average from the
// price, and the local symbol from the symbol.
TEST(TwsSimScenarioExecutions, DefaultsAndMistakes) {
  using vexmoor::tws_sim::parse_scenario;
  const auto scenario = parse_scenario(R"({"managed_accounts": ["DU5"], "executions": [
      {"execId": "x.1", "symbol": "IBM", "side": "BOT", "shares": 2, "price": 100.5}]})");
  ASSERT_TRUE(scenario) << scenario.error().text();
  const auto& e = scenario->executions.at(0);
  EXPECT_EQ(e.account, "DU5");
  EXPECT_EQ(e.cum_qty, "2");
  EXPECT_EQ(e.avg_price, "100.5");
  EXPECT_EQ(e.commission, "1");
  EXPECT_EQ(e.realized_pnl, "1.7976931348623157E308");
  EXPECT_EQ(e.local_symbol, "IBM");
  // 8 digits, 2 spaces and 8 characters of time make 18.
  EXPECT_EQ(e.time.size(), 18u);  // now, "yyyymmdd  hh:mm:ss"
  const struct {
    const char* json;
    const char* message;
  } mistakes[] = {
      {R"({"executions": [{"symbol": "X", "side": "BOT", "shares": 1, "price": 1}]})",
       "executions[0].execId is required"},
      {R"({"executions": [{"execId": "e", "symbol": "X", "side": "BUY", "shares": 1, "price": 1}]})",
       "executions[0].side must be BOT or SLD"},
      {R"({"executions": [{"execId": "e", "symbol": "X", "side": "BOT", "shares": 1, "price": 1, "age_ms": 5,
          "time": "20260406  10:00:00"}]})",
       "executions[0].time and age_ms exclude each other"},
      {R"({"executions": [{"execId": "e", "symbol": "X", "side": "BOT", "shares": 1, "price": 1, "fee": 1}]})",
       "executions[0].fee is not a known key"},
  };
  for (const auto& m : mistakes) {
    const auto parsed = parse_scenario(m.json);
    ASSERT_FALSE(parsed) << m.json;
    // Looks for the message inside the error text, so wording around it may change, but the path
    // with its index, such as executions[0].side, must stay.
    EXPECT_NE(parsed.error().text().find(m.message), std::string::npos) << parsed.error().text();
  }
}

}  // namespace
}  // namespace tws_test
