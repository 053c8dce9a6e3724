// What becomes of placed orders as the scenario chooses (filled, rejected,
// silent, working after a delay), the positions and executions fills leave
// behind, and dropping every connection.
#include <gtest/gtest.h>

#include <thread>

#include "tws_sim_fixture.hpp"
#include "tws_sim_orders.hpp"

namespace tws_test {
namespace {

// by_symbol overrides only what it names and takes the rest from the default, which is to fill
// after 100 ms. MSFT therefore still fills, but after 600 ms, and TSLA fills after 100 ms without
// openOrder messages. Symbols not listed, such as AAPL, follow the default.
constexpr const char* kScenario = R"({
  "managed_accounts": ["DU111"],
  "positions": [{"conId": 265598, "symbol": "AAPL", "position": 10, "avgCost": 150}],
  "order_outcome": {"result": "filled", "delay_ms": 100, "by_symbol": {
    "IBM": {"result": "rejected", "reason": "Insufficient buying power", "delay_ms": 0},
    "GE": {"result": "silent"},
    "F": {"result": "working", "delay_ms": 300},
    "MSFT": {"delay_ms": 600},
    "TSLA": {"open_order": false},
    "AMD": {"result": "rejected", "open_order": false, "reason": "No trading permissions", "delay_ms": 0}
  }}
})";

// placeOrder at server version 176 of `quantity` `symbol`; a limit order
// when `limit` is given, else a market order.
Frame order(int id, const std::string& symbol, const std::string& action,
            const std::string& quantity, const std::string& limit = "") {
  // Starts from a complete order and overwrites fields by position, so the count of 115 that
  // version 176 expects is kept. The indexes hold for that version only.
  Frame f = limit_order_176();
  f[1] = std::to_string(id);
  f[3] = symbol;
  f[16] = action;
  f[17] = quantity;
  // A market order also sends an empty limit price; leaving the template's 150.25 in place would
  // contradict its type.
  f[18] = limit.empty() ? "MKT" : "LMT";
  f[19] = limit;
  f[23] = "DU111";
  return f;
}

// The index of the order's status in an openOrder frame (message 5). It moves if the server
// version or the optional blocks before it change.
constexpr std::size_t kOpenOrderStatus = 94;  // at 176 with the delta-neutral block

std::vector<Frame> with_id(const std::vector<Frame>& frames, const std::string& msg_id) {
  std::vector<Frame> out;
  for (const auto& f : frames) {
    if (f.at(0) == msg_id) out.push_back(f);
  }
  return out;
}  // at 176 with the delta-neutral block

class TwsSimOutcome : public TwsSimFixture {
 protected:
  void SetUp() override { start_gateway(kScenario); }
};

TEST_F(TwsSimOutcome, FillReportsTheExecutionAndMovesThePosition) {
  RawClient client(port());
  client.start(3);
  // Left open so that the fill pushes a new position without being asked. Reading to the end
  // marker 62 takes the opening position out of the way, and the next 61 is then the one the fill
  // causes.
  client.send_frame({"61", "1"});  // a positions subscription left open
  client.read_until("62");

  client.send_frame(order(42, "AAPL", "BUY", "10", "150.25"));
  // The fill is due 100 ms after the order, so the barrier right behind it finds only the working
  // order: openOrder, its status and the 49.
  const auto working = client.barrier();
  ASSERT_EQ(ids_of(working), (std::vector<std::string>{"5", "3", "49"}));
  EXPECT_EQ(working[1][2], "Submitted");

  // The order of a fill: the execution, its commission report, the order's status, the order
  // itself, then the position.
  const auto filled = client.read_until("61");
  ASSERT_EQ(ids_of(filled), (std::vector<std::string>{"11", "59", "3", "5", "61"}));
  const Frame& execution = filled[0];
  ASSERT_EQ(execution.size(), 31u);
  EXPECT_EQ(execution[1], "-1");  // unprompted, not for a reqExecutions
  EXPECT_EQ(execution[2], "42");
  EXPECT_EQ(execution[3], "265598");
  EXPECT_EQ(execution[4], "AAPL");
  EXPECT_EQ(execution[16], "DU111");
  EXPECT_EQ(execution[18], "BOT");
  EXPECT_EQ(execution[19], "10");
  EXPECT_EQ(execution[20], "150.25");
  // A purchase closes nothing, so its realised P&L is reported as not set, by the largest double.
  // The execId in field 14 ties the report to the execution.
  EXPECT_EQ(filled[1], (Frame{"59", "1", execution[14], "1", "USD", "1.7976931348623157E308",
                              "1.7976931348623157E308", ""}));
  EXPECT_EQ(filled[2], (Frame{"3", "42", "Filled", "10", "0", "150.25", "1300000000", "0", "150.25",
                              "3", "", "0"}));
  EXPECT_EQ(filled[3][kOpenOrderStatus], "Filled");
  // 10 held at 150 and 10 bought at 150.25 make 20 at (1500 + 1502.5) / 20 = 150.125.
  EXPECT_EQ(filled[4], (Frame{"61", "3", "DU111", "265598", "AAPL", "STK", "", "0.0", "", "", "",
                              "USD", "AAPL", "", "20", "150.125"}));

  // Selling it all at market leaves the position at 0, realised at its cost.
  client.send_frame(order(43, "AAPL", "SELL", "20"));
  const auto sold = client.read_until("61");
  ASSERT_EQ(ids_of(sold).back(), "61");
  EXPECT_EQ(sold.back()[14], "0");
  const auto commission = with_id(sold, "59");
  ASSERT_EQ(commission.size(), 1u);
  // Sold at the average cost of 150.125, the shares bring no gain, so 0 - 1 of commission leaves
  // -1. A sale reports a realised figure where the purchase did not.
  EXPECT_EQ(commission[0][5], "-1");  // the commission is the whole realised loss

  // Both fills are kept and can be asked for later, each with its commission report.
  client.send_frame({"7", "3", "5", "0", "", "", "", "", "", ""});
  EXPECT_EQ(ids_of(client.read_until("55")),
            (std::vector<std::string>{"11", "59", "11", "59", "55"}));
  // Filled orders leave the open book, so only the end marker comes back.
  client.send_frame({"16", "1"});
  EXPECT_EQ(ids_of(client.read_until("53")), (std::vector<std::string>{"53"}));
}

TEST_F(TwsSimOutcome, RejectionIsError201ThenTheOrderInactive) {
  RawClient client(port());
  client.start(3);
  client.send_frame(order(50, "IBM", "BUY", "5"));
  // The delay for IBM is 0, so the whole rejection arrives ahead of the barrier's answer: the
  // error first, then the order and its status, both Inactive.
  const auto rejected = client.barrier();
  ASSERT_EQ(ids_of(rejected), (std::vector<std::string>{"4", "5", "3", "49"}));
  EXPECT_EQ(rejected[0], (Frame{"4", "2", "50", "201",
                                "Order rejected - reason:Insufficient buying power", ""}));
  EXPECT_EQ(rejected[1][kOpenOrderStatus], "Inactive");
  EXPECT_EQ(rejected[2][2], "Inactive");
  client.send_frame({"16", "1"});
  EXPECT_EQ(ids_of(client.read_until("53")), (std::vector<std::string>{"53"}));
  // The rejected order is no longer open, yet its id counts as used and sending it again is error
  // 103, a duplicate order id.
  client.send_frame(order(50, "IBM", "BUY", "5"));
  EXPECT_EQ(client.read_frame()->at(3), "103");  // the id is spent
}

// As gateways may report an order: by orderStatus (and the fill's
// execDetails) alone, no openOrder at all.
TEST_F(TwsSimOutcome, WithoutOpenOrderOnlyStatusesAndTheExecution) {
  RawClient client(port());
  client.start(3);
  client.send_frame(order(80, "TSLA", "BUY", "2"));
  const auto working = client.barrier();
  ASSERT_EQ(ids_of(working), (std::vector<std::string>{"3", "49"}));
  EXPECT_EQ(working[0][1], "80");
  EXPECT_EQ(working[0][2], "Submitted");
  const auto filled = client.read_until("3");
  ASSERT_EQ(ids_of(filled), (std::vector<std::string>{"11", "59", "3"}));
  EXPECT_EQ(filled[2][2], "Filled");
  // Waits a little longer in case an openOrder or a repeated status trails the fill.
  EXPECT_FALSE(client.read_frame(200ms));

  client.send_frame(order(81, "AMD", "BUY", "2"));
  const auto rejected = client.barrier();
  ASSERT_EQ(ids_of(rejected), (std::vector<std::string>{"4", "3", "49"}));
  EXPECT_EQ(rejected[0][4], "Order rejected - reason:No trading permissions");
  EXPECT_EQ(rejected[1][2], "Inactive");
}

TEST_F(TwsSimOutcome, SilenceAndLateAnswers) {
  RawClient client(port());
  client.start(3);
  client.send_frame(order(60, "GE", "BUY", "1"));
  client.send_frame(order(61, "F", "BUY", "1"));
  // Neither order is acknowledged yet: GE is never answered and F only after 300 ms. The lone 49
  // shows that both were received.
  EXPECT_EQ(ids_of(client.barrier()), (std::vector<std::string>{"49"}));
  const auto late = client.read_until("3");
  ASSERT_EQ(ids_of(late), (std::vector<std::string>{"5", "3"}));
  EXPECT_EQ(late[0][1], "61");
  EXPECT_FALSE(client.read_frame(200ms));  // GE stays unanswered
  // reqIds. The highest order id used so far is 61, so the next valid one is 62.
  client.send_frame({"8", "1", "1"});
  EXPECT_EQ(client.read_frame(), (Frame{"9", "1", "62"}));  // above the silent order's id
  EXPECT_EQ(request_log().back()["name"], "reqIds");
}

TEST_F(TwsSimOutcome, CancelBeforeTheFillStopsIt) {
  RawClient client(port());
  client.start(3);
  client.send_frame(order(70, "MSFT", "BUY", "1", "400"));
  // Sent right behind the order, well inside the 600 ms before its fill. The answers are the
  // working order with its status, then the cancelled status and the message confirming it.
  client.send_frame({"4", "1", "70", ""});
  EXPECT_EQ(ids_of(client.barrier()), (std::vector<std::string>{"5", "3", "3", "4", "49"}));
  // 900 ms outlasts the fill delay of 600 ms, so a fill that was still scheduled would show here.
  EXPECT_FALSE(client.read_frame(900ms));
  client.send_frame({"61", "1"});
  EXPECT_EQ(ids_of(client.read_until("62")), (std::vector<std::string>{"61", "62"}));  // AAPL only
}

TEST_F(TwsSimOutcome, FillReachesTheClientIdsNewConnection) {
  // Held by pointer so the connection can be ended at a chosen moment, in the middle of the test.
  auto first = std::make_unique<RawClient>(port());
  first->start(9);
  first->send_frame(order(80, "MSFT", "BUY", "2", "400"));
  first->barrier();
  first.reset();
  // Client id 9 must be free again or the second connection would be refused. 100 ms also leaves
  // most of the 600 ms fill delay, so the order is still open when the second client starts.
  std::this_thread::sleep_for(100ms);  // let the gateway see the close
  RawClient second(port());
  const auto greeting = second.start(9);
  // The still open order is repeated to its client id, then its fill comes.
  const auto repeated = with_id(greeting, "5");
  ASSERT_EQ(repeated.size(), 1u);
  EXPECT_EQ(repeated[0][1], "80");
  // In a fill the openOrder comes after the execution, so reading up to it collects the whole
  // report, and its first frame is the execution of order 80.
  const auto fill = second.read_until("5", 5s);
  ASSERT_FALSE(fill.empty());
  EXPECT_EQ(fill.front()[0], "11");
  EXPECT_EQ(fill.front()[2], "80");
}

class TwsSimDrop : public TwsSimFixture {};

TEST_F(TwsSimDrop, DropClosesEveryConnectionAndRefusesNewOnesForAWhile) {
  start_gateway(R"({"order_outcome": {"result": "working"}})");
  RawClient client(port());
  client.start(1);
  auto place = order(5, "AAPL", "BUY", "1", "100");
  // order() names DU111, an account this scenario does not list, so the field is emptied.
  place[23] = "";
  client.send_frame(place);
  client.barrier();

  drop_connections(1500ms);
  EXPECT_TRUE(client.wait_for_close());
  // Comes at once after the drop, within the 1500 ms in which new connections are refused.
  RawClient refused(port());
  EXPECT_FALSE(refused.handshake());
  EXPECT_TRUE(refused.closed());
  // Accepted again once the delay has passed, with the book as it was.
  std::optional<std::vector<Frame>> greeting;
  // Up to 100 attempts 100 ms apart, far more than the 1500 ms needed. A new connection is made
  // for each, since a refused one is closed.
  for (int attempt = 0; attempt < 100 && !greeting; ++attempt) {
    std::this_thread::sleep_for(100ms);
    RawClient probe(port());
    if (probe.handshake()) {
      // Uses client id 2, not 1. The order is still found because reqAllOpenOrders covers the
      // orders of other clients too. The barrier takes the greeting out of the way first.
      probe.send_frame({"71", "2", "2", ""});
      probe.barrier();
      probe.send_frame({"16", "1"});
      greeting = probe.read_until("53");
    }
  }
  ASSERT_TRUE(greeting);
  EXPECT_EQ(ids_of(*greeting), (std::vector<std::string>{"5", "3", "53"}));
}

}  // namespace
}  // namespace tws_test
