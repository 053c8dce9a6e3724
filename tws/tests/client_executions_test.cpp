// reqExecutions and reqPnLSingle against the fake gateway: what goes out,
// which answers reach the request and which the order updates.
#include <gtest/gtest.h>

#include "client_helpers.hpp"

namespace tws::test {
namespace {

using namespace std::chrono_literals;

// Checks a Client against a FakeGateway in both directions: the fields a call writes, and where
// each frame sent back ends up. Execution and commission frames serve requests and live fills
// alike, so the first test keeps an order-updates reader open beside the request and interleaves
// both kinds. Tests read the outgoing request before answering it, and call sync before
// non-blocking reads, because try_next does not wait for frames still being routed.
constexpr const char* kMax = "1.7976931348623157E308";

// The request id decides the route: -1 marks a live fill, a positive id an answer to that request.
// The layout has no spare field at the end, so dropping the last one already makes it undecodable.
Fields exec_details_176(int request_id, int order_id, const std::string& exec_id) {
  return {"11",
          std::to_string(request_id),
          std::to_string(order_id),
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
          exec_id,
          "20260406  10:30:00",
          "DU1234567",
          "ISLAND",
          "BOT",
          "10",
          "190.5",
          "1300000001",
          "2001",
          "0",
          "10",
          "190.5",
          "",
          "",
          "",
          "",
          "1"};
}

// A commission carries no request id, so the client can place it only by an execution id it has
// seen before.
Fields commission(const std::string& exec_id, const std::string& amount) {
  return {"59", "1", exec_id, amount, "USD", kMax, kMax, ""};
}

class ClientExecutionsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(client); }

  // The gateway is declared before the client because members are built in order: connect_to needs
  // it listening, and it must outlive the connection.
  FakeGateway gateway{GatewayScript().with_next_valid_id(10)};
  std::shared_ptr<Client> client = connect_to(gateway);
};

TEST_F(ClientExecutionsTest, AnswerCarriesItsExecutionsAndTheirCommissions) {
  // The connect's farm notices reach every order-updates reader: let them
  // pass before this one opens.
  sync(*client, gateway);
  auto updates = value_of(client->order_updates());
  const int id = client->next_request_id();
  ExecutionFilter filter;
  filter.account = "DU1234567";
  filter.time = "20260406-04:00:00";
  filter.symbol = "AAPL";
  auto executions = value_of(client->executions(id, filter));
  EXPECT_EQ(gateway.next_request(), (Fields{"7", "3", std::to_string(id), "0", "DU1234567",
                                            "20260406-04:00:00", "AAPL", "", "", ""}));
  const std::string r = std::to_string(id);
  gateway.send(exec_details_176(id, 3, "e.01.01"));
  gateway.send(exec_details_176(-1, 4, "live.01.01"));  // a fill of this client meanwhile
  // Goes to the order updates, since the execution with this id arrived under request id -1.
  gateway.send(commission("live.01.01", "2"));
  gateway.send(commission("e.01.01", "1"));
  gateway.send(exec_details_176(id, 3, "e.01.02"));  // a correction
  gateway.send({"55", "1", r});
  gateway.send(commission("e.01.02", "1.5"));  // after the end: no longer the request's
  sync(*client, gateway);

  EXPECT_EQ(item_as<Execution>(executions.try_next()).exec_id, "e.01.01");
  EXPECT_EQ(item_as<CommissionReport>(executions.try_next()).exec_id, "e.01.01");
  EXPECT_EQ(item_as<Execution>(executions.try_next()).exec_id, "e.01.02");
  EXPECT_EQ(item_as<ExecutionsEnd>(executions.try_next()).request_id, id);
  // On an ended subscription try_next gives a failure; an empty value would mean that nothing is
  // waiting yet. The failure is therefore the expected outcome here.
  const auto ended = executions.try_next();
  ASSERT_FALSE(ended);  // the answer is complete: the subscription has ended

  EXPECT_EQ(item_as<Execution>(updates.try_next()).exec_id, "live.01.01");
  EXPECT_EQ(item_as<CommissionReport>(updates.try_next()).exec_id, "live.01.01");
  // The commission arrives here without its execution, which went to the request before the end
  // marker.
  EXPECT_EQ(item_as<CommissionReport>(updates.try_next()).exec_id, "e.01.02");
  EXPECT_EQ(value_of(updates.try_next()), std::nullopt);
  // Nothing to cancel at the gateway.
  executions.cancel();
  EXPECT_EQ(gateway.next_request(200ms), std::nullopt);
}

TEST_F(ClientExecutionsTest, ARefusalOrAnUndecodableAnswerFailsTheRequest) {
  const int refused_id = client->next_request_id();
  auto refused = value_of(client->executions(refused_id, ExecutionFilter{}));
  ASSERT_TRUE(gateway.next_request());
  gateway.send({"4", "2", std::to_string(refused_id), "321", "Error validating request", ""});
  const auto failed = refused.next();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.failure().code, 321);

  const int broken_id = client->next_request_id();
  auto broken = value_of(client->executions(broken_id, ExecutionFilter{}));
  ASSERT_TRUE(gateway.next_request());
  // The frame is one field short, but its request id is still readable. The request fails, as its
  // answer can no longer be complete; a P&L stream loses just the bad frame.
  Fields cut = exec_details_176(broken_id, 3, "e.01.01");
  cut.pop_back();
  gateway.send(cut);
  const auto undecodable = broken.next();
  ASSERT_FALSE(undecodable);
  EXPECT_NE(undecodable.failure().text.find("does not decode (id 11"), std::string::npos)
      << undecodable.failure().text;
  ExecutionFilter bad_account;
  bad_account.account = "DU1\n";
  EXPECT_FALSE(client->executions(client->next_request_id(), bad_account));
}

TEST_F(ClientExecutionsTest, APositionsPnlUpdatesUntilCancelled) {
  // The caller passes no request id. The client picks one, so the test reads it from the frame.
  auto pnl = value_of(client->pnl_single("DU1234567", 265598));
  const auto request = gateway.next_request();
  ASSERT_TRUE(request);
  ASSERT_EQ(request->size(), 5u);
  EXPECT_EQ((*request)[0], "94");
  EXPECT_EQ((Fields{(*request)[2], (*request)[3], (*request)[4]}),
            (Fields{"DU1234567", "", "265598"}));
  const std::string r = (*request)[1];
  gateway.send({"95", r, "10", "12.5", "-3", "7.25", "1905"});
  gateway.send({"95", r, "10", "12.5", "-3", ""});       // a frame short: dropped alone
  gateway.send({"95", "999", "1", "1", "1", "1", "1"});  // another request's
  // The largest double stands for a value that is not set: the unrealized field becomes nullopt,
  // not 1.8e308.
  gateway.send({"95", r, "10", "13", kMax, "7.25", "1910"});
  EXPECT_EQ(value_of(pnl.next()), (PnlSingle{std::stoi(r), 10.0, 12.5, -3.0, 7.25, 1905.0}));
  EXPECT_EQ(value_of(pnl.next()),
            (PnlSingle{std::stoi(r), 10.0, 13.0, std::nullopt, 7.25, 1910.0}));
  pnl.cancel();
  // Outgoing 95 is the cancel while incoming 95 is an update: message numbers are separate for
  // each direction.
  EXPECT_EQ(gateway.next_request(), (Fields{"95", r}));
  EXPECT_EQ(value_of(pnl.next()), std::nullopt);
}

TEST(ClientPnlSingleVersionTest, NeedsServerVersion127) {
  // One version below the minimum. The gateway sends no refusal, so the failure comes from the
  // client itself.
  FakeGateway old(GatewayScript().with_server_version(126));
  auto client = connect_to(old);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->pnl_single("DU1234567", 265598).failure().text,
            "the gateway's server version 126 does not support position P&L requests (needs 127)");
}

}  // namespace
}  // namespace tws::test
