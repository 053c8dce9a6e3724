// The gateway's scripted refusals, its answers to bad input, and the request
// log that tests read to see what a client sent.
#include <gtest/gtest.h>

#include "tws_sim_fixture.hpp"

namespace tws_test {
namespace {

class TwsSimFailure : public TwsSimFixture {};

TEST_F(TwsSimFailure, RefusedConnectionsCloseBeforeTheVersionAnswer) {
  for (const char* mode : {"refuse_after_accept", "close_during_handshake"}) {
    SCOPED_TRACE(mode);
    start_gateway(std::string(R"({"failure": {"mode": ")") + mode + R"(", "connections": 1}})");
    RawClient refused(port());
    EXPECT_FALSE(refused.handshake());
    EXPECT_TRUE(refused.closed());
    RawClient next(port());  // only the first connection fails
    EXPECT_TRUE(next.handshake());
    stop_gateway();
  }
}

TEST_F(TwsSimFailure, VersionAnswerCutShort) {
  start_gateway(R"({"failure": {"mode": "close_mid_version_answer"}})");
  RawClient client(port());
  client.send_bytes(handshake_bytes("v100..176"));
  EXPECT_TRUE(client.wait_for_close());
  EXPECT_GT(client.pending_bytes().size(), 0u);
  EXPECT_FALSE(client.read_frame(10ms));
}

TEST_F(TwsSimFailure, ClientIdInUseIsAnsweredWith326ThenClose) {
  start_gateway(R"({"failure": {"mode": "client_id_in_use"}})");
  RawClient client(port());
  ASSERT_TRUE(client.handshake());
  client.send_frame({"71", "2", "2001", ""});
  EXPECT_EQ(
      client.read_frame(),
      (Frame{"4", "2", "-1", "326",
             "Unable to connect as the client id is already in use. Retry with a unique client id.",
             ""}));
  EXPECT_TRUE(client.wait_for_close());
  EXPECT_TRUE(client.pending_bytes().empty());
}

TEST_F(TwsSimFailure, SecondUserOfAClientIdIsRefusedWhileTheFirstWorks) {
  start_gateway("{}");
  RawClient first(port());
  first.start(5);
  RawClient second(port());
  ASSERT_TRUE(second.handshake());
  second.send_frame({"71", "2", "5", ""});
  EXPECT_EQ(second.read_frame()->at(3), "326");
  EXPECT_TRUE(second.wait_for_close());
  EXPECT_EQ(ids_of(first.barrier()), (std::vector<std::string>{"49"}));
  first.close();
  // The id is free again once the gateway has seen its connection go.
  for (int attempt = 0; attempt < 100; ++attempt) {
    RawClient probe(port());
    const auto greeting = probe.start(5);
    if (!greeting.empty() && greeting.front().at(0) == "15") return;
    std::this_thread::sleep_for(10ms);
  }
  FAIL() << "client id 5 stayed in use after its connection closed";
}

TEST_F(TwsSimFailure, CloseOnRequestLeavesTheRequestUnanswered) {
  start_gateway(R"({"failure": {"mode": "close_on_request", "request": "reqAllOpenOrders"}})");
  RawClient client(port());
  client.start(1);
  client.send_frame({"16", "1"});
  EXPECT_TRUE(client.wait_for_close());
  EXPECT_TRUE(client.pending_bytes().empty());
}

TEST_F(TwsSimFailure, ChunkedWritesStillCarryWholeFrames) {
  for (const char* scenario : {R"({"max_write_bytes": 3})", R"({"write_per_message": true})",
                               R"({"write_per_message": true, "max_write_bytes": 3})"}) {
    SCOPED_TRACE(scenario);
    start_gateway(scenario);
    RawClient client(port());
    EXPECT_EQ(ids_of(client.start(1)), (std::vector<std::string>{"15", "9", "4", "4", "4", "49"}));
    stop_gateway();
  }
}

class TwsSimBadInput : public TwsSimFixture {
 protected:
  void SetUp() override { start_gateway("{}"); }
};

TEST_F(TwsSimBadInput, GarbageInsteadOfTheHandshakeClosesOnlyThatConnection) {
  RawClient garbage(port());
  garbage.send_bytes("GET / HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(garbage.wait_for_close());
  RawClient huge_version(port());
  huge_version.send_bytes(std::string("API\0\x7f\xff\xff\xff", 8));
  EXPECT_TRUE(huge_version.wait_for_close());
  RawClient good(port());
  EXPECT_EQ(ids_of(good.start(1)).front(), "15");
}

TEST_F(TwsSimBadInput, OversizedFrameClosesTheConnection) {
  RawClient other(port());
  other.start(2);
  RawClient client(port());
  client.start(1);
  client.send_bytes(std::string("\x01\x00\x00\x00", 4));  // 16 MiB, one past the limit
  EXPECT_TRUE(client.wait_for_close());
  EXPECT_EQ(ids_of(other.barrier()), (std::vector<std::string>{"49"}));
}

TEST_F(TwsSimBadInput, UnreadableRequestsGetErrorsAndTheSessionGoesOn) {
  RawClient client(port());
  client.start(1);
  client.send_frame({"9", "8", "5", "zero", "AAPL", "STK", "", "0.0", "", "", "SMART", "", "USD",
                     "", "", "0", "", "", ""});
  client.send_frame({"17", "2"});       // wrong version
  client.send_frame({"14", "1", "1"});  // not served: ignored
  client.send_bytes(
      std::string("\0\0\0\x02"
                  "61",
                  6));                            // no NUL terminator
  client.send_bytes(std::string("\0\0\0\0", 4));  // empty frame
  const auto answers = client.barrier();
  ASSERT_EQ(ids_of(answers), (std::vector<std::string>{"4", "4", "4", "4", "49"}));
  EXPECT_EQ(answers[0][2], "5");
  EXPECT_EQ(answers[0][3], "320");
  EXPECT_EQ(
      answers[0][4],
      "Error reading request. Message id 9. field contract.conId is not an integer: \"zero\"");
  EXPECT_EQ(answers[1][3], "321");
  EXPECT_EQ(answers[1][4],
            "Error validating request.-'reqManagedAccts' : cause - version 1 expected, got 2");
  EXPECT_EQ(answers[2][2], "-1");
  EXPECT_EQ(answers[2][3], "320");
  EXPECT_EQ(answers[3][3], "320");
}

TEST_F(TwsSimBadInput, AbruptDisconnectsLeaveOthersServed) {
  RawClient steady(port());
  steady.start(1);
  for (int i = 0; i < 5; ++i) {
    RawClient rude(port());
    rude.send_bytes(handshake_bytes("v100..176"));
    rude.send_bytes(
        std::string("\0\0\0\x40"
                    "71\0",
                    7));  // half a frame, then gone
  }
  {
    RawClient half_handshake(port());
    half_handshake.send_bytes(std::string("AP", 2));
  }
  EXPECT_EQ(ids_of(steady.barrier()), (std::vector<std::string>{"49"}));
}

TEST_F(TwsSimBadInput, RequestsBeforeStartApiAreLoggedAndDropped) {
  RawClient proper(port());
  ASSERT_TRUE(proper.handshake());
  proper.send_frame({"61", "1"});
  proper.send_frame({"71", "2", "9", ""});
  EXPECT_EQ(ids_of(proper.barrier()), (std::vector<std::string>{"15", "9", "4", "4", "4", "49"}));
  bool dropped_logged = false;
  for (const auto& line : request_log()) {
    if (line["name"] == "reqPositions" && line.value("before_start_api", false))
      dropped_logged = true;
  }
  EXPECT_TRUE(dropped_logged);
}

TEST_F(TwsSimBadInput, RequestLogRecordsEveryRequestByName) {
  RawClient client(port());
  client.start(2001, "v100..176 +PACEAPI");
  client.send_frame({"62", "1", "3", "All", "NetLiquidation,$LEDGER:ALL"});
  client.send_frame({"4", "1", "x", ""});
  client.barrier();
  const auto log = request_log();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0]["name"], "handshake");
  EXPECT_EQ(log[0]["fields"]["min_version"], 100);
  EXPECT_EQ(log[0]["fields"]["max_version"], 176);
  EXPECT_EQ(log[0]["fields"]["options"], "+PACEAPI");
  EXPECT_EQ(log[0]["fields"]["server_version"], 176);
  EXPECT_EQ(log[1]["name"], "startApi");
  EXPECT_EQ(log[1]["msg_id"], 71);
  EXPECT_EQ(log[1]["version"], 2);
  EXPECT_EQ(log[1]["fields"]["clientId"], 2001);
  EXPECT_EQ(log[1]["fields"]["optionalCapabilities"], "");
  EXPECT_EQ(log[1]["raw"], (nlohmann::json{"71", "2", "2001", ""}));
  EXPECT_EQ(log[2]["name"], "reqCurrentTime");
  EXPECT_EQ(log[3]["fields"]["tags"], "NetLiquidation,$LEDGER:ALL");
  EXPECT_EQ(log[3]["fields"]["reqId"], 3);
  EXPECT_EQ(log[4]["name"], "cancelOrder");
  EXPECT_EQ(log[4]["error"], "field orderId is not an integer: \"x\"");
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i]["seq"], i + 1);
    EXPECT_EQ(log[i]["conn"], 1);
  }
}

}  // namespace
}  // namespace tws_test
