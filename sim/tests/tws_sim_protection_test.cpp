// Stops, trailing stops and brackets on the simulated gateway: held orders
// until the bracket transmits, children working once the parent fills and
// cancelling each other, stops and take-profits meeting the market as its
// quotes move along their paths, modifications, and cancelling everything.
#include <gtest/gtest.h>

#include "tws_sim_fixture.hpp"
#include "tws_sim_orders.hpp"

namespace tws_test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kScenario = R"({
  "managed_accounts": ["DU111"],
  "market_data": {"quotes": [
    {"symbol": "AAPL", "conId": 265598, "bid": 190.00, "ask": 190.02,
     "path": [{"bid": 200, "ask": 200.02}, {"bid": 180, "ask": 180.02}]}
  ]},
  "order_outcome": {"result": "filled", "delay_ms": 50, "by_symbol": {"MSFT": {"result": "working", "delay_ms": 0}},
                    "by_type": {"STP LMT": {"result": "rejected", "reason": "Stop-limits are off today"}}}
})";

// Positions in a placeOrder frame at 176 (tws_sim_orders.hpp).
constexpr std::size_t kAction = 16, kType = 18, kLimit = 19, kAux = 20, kTif = 21, kOca = 22,
                      kTransmit = 27, kParent = 28, kTrailingPercent = 70;
// Positions in an openOrder frame at 176 with the delta-neutral block.
constexpr std::size_t kOpenAux = 17, kOpenOca = 19, kOpenParent = 58, kOpenTrailStop = 74,
                      kOpenStatus = 94, kOpenTrailStopAgain = 114;

Frame order(int id, const std::string& action, const std::string& type, const std::string& limit,
            const std::string& aux, const std::string& symbol = "AAPL") {
  Frame f = limit_order_176();
  f[1] = std::to_string(id);
  f[3] = symbol;
  f[kAction] = action;
  f[kType] = type;
  f[kLimit] = limit;
  f[kAux] = aux;
  f[kTif] = "GTC";
  f[23] = "DU111";
  return f;
}

Frame child(int id, int parent, const std::string& type, const std::string& limit,
            const std::string& aux, bool transmit) {
  Frame f = order(id, "SELL", type, limit, aux);
  f[kOca] = "vx-bracket-" + std::to_string(parent);
  f[kTransmit] = transmit ? "1" : "0";
  f[kParent] = std::to_string(parent);
  return f;
}

// What a batch of frames said about each order: "5:42:Submitted" for an
// openOrder, "3:42:Filled" for an orderStatus, "11:42" for an execution,
// "4:42:201" for an error.
std::vector<std::string> story(const std::vector<Frame>& frames) {
  std::vector<std::string> out;
  for (const Frame& f : frames) {
    if (f[0] == "5") out.push_back("5:" + f[1] + ":" + f[kOpenStatus]);
    if (f[0] == "3") out.push_back("3:" + f[1] + ":" + f[2]);
    if (f[0] == "11") out.push_back("11:" + f[2]);
    if (f[0] == "4") out.push_back("4:" + f[2] + ":" + f[3]);
  }
  return out;
}

class TwsSimProtection : public TwsSimFixture {
 protected:
  void SetUp() override {
    start_gateway(kScenario);
    client = std::make_unique<RawClient>(port());
    client->start(3);
  }

  // Moves the quotes to their next point and reads what that did, up to a
  // barrier.
  std::vector<Frame> move_market() {
    advance_quotes();
    std::this_thread::sleep_for(100ms);
    return client->barrier();
  }

  std::unique_ptr<RawClient> client;
};

Frame held_parent(int id, const std::string& limit) {
  Frame f = order(id, "BUY", "LMT", limit, "");
  f[kTransmit] = "0";
  return f;
}

TEST_F(TwsSimProtection, ABracketIsHeldUntilItsLastOrderThenItsChildrenFollowTheParent) {
  client->send_frame(held_parent(42, "190.02"));
  client->send_frame(child(43, 42, "LMT", "195", "", false));
  EXPECT_EQ(story(client->barrier()), std::vector<std::string>{});  // held, unanswered
  client->send_frame(child(44, 42, "STP", "", "185", true));
  const auto sent = client->barrier();
  EXPECT_EQ(story(sent), (std::vector<std::string>{"5:42:Submitted", "3:42:Submitted",
                                                   "5:43:PreSubmitted", "3:43:PreSubmitted",
                                                   "5:44:PreSubmitted", "3:44:PreSubmitted"}));
  ASSERT_EQ(sent.size(), 7u);
  EXPECT_EQ(sent[4][kOpenOca], "vx-bracket-42");
  EXPECT_EQ(sent[4][kOpenParent], "42");
  EXPECT_EQ(sent[4][kOpenAux], "185");
  // The parent fills; its children start working.
  const auto filled = client->read_until("3", 2s);
  std::vector<Frame> after = filled;
  for (const Frame& f : client->barrier()) after.push_back(f);
  EXPECT_EQ(story(after),
            (std::vector<std::string>{"11:42", "3:42:Filled", "5:42:Filled", "5:43:Submitted",
                                      "3:43:Submitted", "5:44:Submitted", "3:44:Submitted"}));
  // The market reaches the take-profit: it fills, and the stop-loss goes.
  EXPECT_EQ(story(move_market()), (std::vector<std::string>{"11:43", "3:43:Filled", "5:43:Filled",
                                                            "3:44:Cancelled", "5:44:Cancelled"}));
}

TEST_F(TwsSimProtection, StopsAndTrailingStopsMeetTheMarket) {
  // A sell stop below the bid, and a trailing stop 1.00 behind it.
  client->send_frame(order(50, "SELL", "STP", "", "185"));
  client->send_frame(order(51, "SELL", "TRAIL", "", "1"));
  const auto placed = client->barrier();
  EXPECT_EQ(story(placed),
            (std::vector<std::string>{"5:50:Submitted", "3:50:Submitted", "5:51:Submitted",
                                      "3:51:Submitted", "5:51:Submitted", "3:51:Submitted"}));
  ASSERT_EQ(placed.size(), 7u);
  EXPECT_EQ(placed[4][kOpenTrailStop], "189");  // started from the bid
  EXPECT_EQ(placed[4][kOpenTrailStopAgain], "189");
  // Up: the stop stays, the trailing stop follows.
  const auto up = move_market();
  EXPECT_EQ(story(up), (std::vector<std::string>{"5:51:Submitted", "3:51:Submitted"}));
  ASSERT_FALSE(up.empty());
  EXPECT_EQ(up[0][kOpenTrailStop], "199");
  // Down through both: each goes at the market.
  const auto down = move_market();
  EXPECT_EQ(story(down), (std::vector<std::string>{"11:50", "3:50:Filled", "5:50:Filled", "11:51",
                                                   "3:51:Filled", "5:51:Filled"}));
  const auto execution =
      std::find_if(down.begin(), down.end(), [](const Frame& f) { return f[0] == "11"; });
  EXPECT_EQ((*execution)[20], "180");
}

TEST_F(TwsSimProtection, ATrailingPercentageAndABuyStop) {
  Frame trail = order(60, "SELL", "TRAIL", "", "");
  trail[kTrailingPercent] = "5";
  client->send_frame(trail);
  client->send_frame(order(61, "BUY", "STP", "", "195"));
  const auto placed = client->barrier();
  // Placed, then started from the bid.
  EXPECT_EQ(story(placed),
            (std::vector<std::string>{"5:60:Submitted", "3:60:Submitted", "5:60:Submitted",
                                      "3:60:Submitted", "5:61:Submitted", "3:61:Submitted"}));
  ASSERT_GE(placed.size(), 3u);
  EXPECT_EQ(placed[2][kOpenTrailStop], "180.5");  // 5 % under 190
  EXPECT_EQ(placed[2][75], "5");
  // Up through the buy stop: it fills at the ask; the trail moves up.
  const auto up = move_market();
  EXPECT_EQ(story(up), (std::vector<std::string>{"5:60:Submitted", "3:60:Submitted", "11:61",
                                                 "3:61:Filled", "5:61:Filled"}));
  ASSERT_FALSE(up.empty());
  EXPECT_EQ(up[0][kOpenTrailStop], "190");
}

TEST_F(TwsSimProtection, ARejectedChildTakesTheBracketWithIt) {
  client->send_frame(held_parent(70, "190"));
  client->send_frame(child(71, 70, "STP LMT", "184", "185", true));
  EXPECT_EQ(story(client->barrier()),
            (std::vector<std::string>{"4:71:201", "5:71:Inactive", "3:71:Inactive",
                                      "5:70:Cancelled", "3:70:Cancelled"}));
  client->send_frame({"16", "1"});
  EXPECT_EQ(ids_of(client->read_until("53")), (std::vector<std::string>{"53"}));
}

TEST_F(TwsSimProtection, AModifyIsAnsweredAtOnceAndAChildKeepsWaiting) {
  client->send_frame(order(80, "BUY", "LMT", "150", "", "MSFT"));
  Frame stop = order(81, "SELL", "STP", "", "140", "MSFT");
  stop[kParent] = "80";
  stop[kOca] = "g";
  client->send_frame(stop);
  client->barrier();
  stop[kAux] = "142.5";
  client->send_frame(stop);
  const auto modified = client->barrier();
  ASSERT_EQ(story(modified), (std::vector<std::string>{"5:81:Submitted", "3:81:Submitted"}));
  ASSERT_EQ(modified.size(), 3u);
  EXPECT_EQ(modified[0][kOpenAux], "142.5");
  Frame limit = order(80, "BUY", "LMT", "151", "", "MSFT");
  client->send_frame(limit);
  EXPECT_EQ(story(client->barrier()),
            (std::vector<std::string>{"5:80:Submitted", "3:80:Submitted"}));
}

TEST_F(TwsSimProtection, GlobalCancelAndHeldOrders) {
  client->send_frame(order(90, "BUY", "LMT", "150", "", "MSFT"));
  client->send_frame(order(91, "SELL", "STP", "", "100", "MSFT"));
  client->send_frame(order(92, "BUY", "LMT", "150", "", "MSFT"));
  client->barrier();
  // A held order cancelled is gone without ever working.
  Frame held = order(93, "BUY", "LMT", "150", "", "MSFT");
  held[kTransmit] = "0";
  client->send_frame(held);
  client->send_frame({"4", "1", "93", ""});
  EXPECT_EQ(story(client->barrier()), (std::vector<std::string>{"3:93:Cancelled", "4:93:202"}));
  client->send_frame({"58", "1"});
  EXPECT_EQ(story(client->barrier()),
            (std::vector<std::string>{"3:90:Cancelled", "5:90:Cancelled", "3:91:Cancelled",
                                      "5:91:Cancelled", "3:92:Cancelled", "5:92:Cancelled"}));
  EXPECT_EQ(request_log().back()["name"], "reqCurrentTime");
  bool logged = false;
  for (const auto& line : request_log()) logged = logged || line["name"] == "reqGlobalCancel";
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace tws_test
