// An order request the platform answers only after the client stopped
// waiting: the order is live there, so the answer is an unknown outcome,
// never a failure; the stream shows the order, and it went out once.
#include <chrono>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dxtrade_session_sim.hpp"
#include "order_requests.hpp"
#include "vexmoor/dxtrade/connect.hpp"
#include "vexmoor/order_tracker.hpp"
#include "vexmoor/testsupport/fault_proxy.hpp"

namespace vexmoor::dxtrade {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using testsupport::FaultProxy;

// The account is marked as paper money, so the live-account guard lets connect through, and
// instrument 3438 is the id the order below carries.
Json scenario() {
  return {
      {"accounts", {{{"id", 1001}, {"paperMoney", true}}}},
      {"instruments", {{{"id", 3438}, {"symbol", "EUR/USD"}, {"type", "FOREX"}, {"precision", 5}}}},
      {"quotes", {{{"symbol", "EUR/USD"}, {"bid", 1.1}, {"ask", 1.1002}}}},
      {"quote_interval_ms", 0}};
}

// The proxy holds the answer to the order back for 1500 ms while the client waits 500 ms, so the
// request times out although the platform has taken the order.
TEST(DxTradeOrderTimeout, AnAnswerAfterTheTimeOutIsUnknownAndTheStreamFindsTheOrder) {
  testing::SimPlatform sim(scenario());
  ASSERT_TRUE(sim.ok()) << sim.error();
  FaultProxy proxy(sim.port(), {{"POST", "/api/orders/single", true, FaultProxy::Fault::DelayAnswer,
                                 0, 1500ms}});
  const auto credentials = testing::demo_credentials();
  ConnectOptions options = testing::quick_options(credentials);
  options.request_timeout = 500ms;
  // The session is connected to the proxy's address, not the simulator's, because the fault can
  // act only on requests that pass through the proxy.
  auto session = connect(testing::sim_config(proxy.url()), options);
  ASSERT_TRUE(session) << session.error().display();

  OrderRequest request =
      vexmoor::testing::order_request("EUR/USD", OrderSide::Buy, 1000, OrderType::Limit, 1.05,
                                      TimeInForce::Gtc, std::nullopt, std::string("3438"));
  // The reference is set before the tracker and place get the request, so both work with the same
  // one.
  request.client_ref = session->handle->new_client_ref();
  OrderTracker tracker =
      OrderTracker::new_order("1001", request, session->state.orders, capabilities());
  const Result<OrderAck> answer = session->handle->place(request);
  ASSERT_FALSE(answer);
  // A plain failure would invite a second order. An unknown outcome leaves the tracker at
  // NotConfirmed until the stream tells more.
  EXPECT_TRUE(answer.error().outcome_unknown()) << answer.error().display();
  EXPECT_EQ(answer.error().code(), ErrorCode::TimedOut) << answer.error().display();
  tracker.on_answer(answer);
  EXPECT_TRUE(tracker.answer_lost());
  EXPECT_EQ(tracker.outcome().state, OrderState::NotConfirmed);

  // The stream starts after the lost answer, so what settles the tracker comes from stream events.
  // The 10 s deadline keeps a missing order from hanging the test.
  auto stream = std::move(*session->streamer).start();
  ASSERT_TRUE(stream) << stream.error().display();
  OwnedStream owned(std::move(*stream));
  EXPECT_EQ(follow_outcome(owned.events(), session->state, tracker,
                           std::chrono::steady_clock::now() + 10s),
            FollowEnd::Settled);
  EXPECT_EQ(tracker.outcome().state, OrderState::Working);
  EXPECT_TRUE(tracker.outcome().order_id.has_value());
  EXPECT_EQ(proxy.acted(), std::vector<int>{1});
  // Counted at the simulator, behind the proxy, so a silent resend after the time-out would show
  // up as a second request.
  EXPECT_EQ(sim.requests("/api/orders/single").size(), 1u) << "sent once";
  owned.end_and_disconnect(*session->handle);
}

}  // namespace
}  // namespace vexmoor::dxtrade
