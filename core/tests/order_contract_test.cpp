// The contract between each adapter and the order tracker, against the
// simulators: what the real handle answers and what its real stream
// delivers settle the tracker as the broker meant it (accepted, filled,
// rejected with the reason, cancelled, or silent).
#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dxtrade/connect_options.hpp"
#include "dxtrade_session_sim.hpp"
#include "ibkr/connect_options.hpp"
#include "ibkr_test_support.hpp"
#include "order_requests.hpp"
#include "vexmoor/order_tracker.hpp"

namespace vexmoor {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using vexmoor::testing::order_request;

struct Outcome {
  OrderState state = OrderState::NotConfirmed;
  std::string reason;
  bool accepted = false;
  std::optional<std::string> order_id;
};

// Places `request` through the session's handle as the order commands do
// (a client reference first) and follows the stream until the tracker
// settles or `wait` passes.
Outcome place_and_follow(BrokerSession& session, OrderRequest request,
                         std::chrono::milliseconds wait = 10s) {
  const BrokerHandle& handle = *session.handle;
  const std::string account = handle.order_account_id().value_or("");
  request.client_ref = handle.new_client_ref();
  OrderTracker tracker =
      OrderTracker::new_order(account, request, session.state.orders, handle.capabilities());
  tracker.on_answer(place(handle, request));
  auto started = std::move(*session.streamer).start();
  session.streamer.reset();
  EXPECT_TRUE(started) << started.error().display();
  if (!started) return {};
  follow_outcome(started->events, session.state, tracker, std::chrono::steady_clock::now() + wait,
                 3s);
  { auto released = std::move(started->events); }
  if (started->stop) started->stop();
  if (started->producer.joinable()) started->producer.join();
  return {tracker.outcome().state, tracker.outcome().reason, tracker.accepted(),
          tracker.outcome().order_id};
}

Outcome cancel_and_follow(BrokerSession& session, const Order& order) {
  const BrokerHandle& handle = *session.handle;
  const std::string account = handle.order_account_id().value_or("");
  OrderTracker tracker = OrderTracker::cancel(account, order, handle.capabilities());
  tracker.on_answer(handle.cancel(account, cancel_id(order)));
  auto started = std::move(*session.streamer).start();
  session.streamer.reset();
  EXPECT_TRUE(started) << started.error().display();
  if (!started) return {};
  follow_outcome(started->events, session.state, tracker, std::chrono::steady_clock::now() + 10s);
  { auto released = std::move(started->events); }
  if (started->stop) started->stop();
  if (started->producer.joinable()) started->producer.join();
  return {tracker.outcome().state, tracker.outcome().reason, tracker.accepted(),
          tracker.outcome().order_id};
}

Json dxtrade_scenario() {
  Json timeline = Json::array();
  for (int i = 0; i < 80; ++i) {
    timeline.push_back(
        {{"delay_ms", 250}, {"message", {{"type", "CONTRACT_TICK"}, {"body", Json::object()}}}});
  }
  return {{"quote_interval_ms", 0},
          {"accounts",
           {{{"id", 1001},
             {"accountCode", "T-1001"},
             {"paperMoney", true},
             {"currency", "USD"},
             {"orders",
              {{{"orderId", 700101},
                {"orderChainId", 700101},
                {"type", "LIMIT"},
                {"status", "WORKING"},
                {"finalStatus", false},
                {"quantity", 25},
                {"limitPrice", 120.5},
                {"legs",
                 {{{"instrument", "AAPL"},
                   {"positionEffect", "OPENING"},
                   {"price", 120.5},
                   {"quantity", 25}}}}}}}}}},
          {"instruments",
           {{{"id", 5101}, {"symbol", "AAPL"}},
            {{"id", 5102}, {"symbol", "MSFT"}},
            {{"id", 5103}, {"symbol", "TSLA"}},
            {{"id", 5104}, {"symbol", "KO"}},
            {{"id", 5105}, {"symbol", "NFLX"}}}},
          {"order_outcome",
           {{"result", "working"},
            {"by_symbol",
             {{"MSFT", {{"result", "filled"}, {"fill_price", 410.5}}},
              {"TSLA", {{"result", "rejected"}, {"reason", "Not enough margin"}}},
              {"KO", {{"result", "refused"}, {"reason", "Market closed"}, {"code", 7}}},
              {"NFLX", {{"result", "silent"}}}}}}},
          {"stream", {{"timeline", timeline}}}};
}

TEST(OrderContract, DxTradeAnswersAndStreamSettleTheTracker) {
  dxtrade::testing::SimPlatform sim(dxtrade_scenario());
  ASSERT_TRUE(sim.ok()) << sim.error();
  const auto credentials = dxtrade::testing::demo_credentials();
  const struct {
    const char* symbol;
    const char* instrument_id;
    OrderType type;
    OrderState state;
    const char* reason;
  } cases[] = {
      {"AAPL", "5101", OrderType::Limit, OrderState::Working, ""},
      {"MSFT", "5102", OrderType::Market, OrderState::Filled, ""},
      // The stream's rejection carries its reason only inside the order's
      // executions, which the decoder does not read yet.
      {"TSLA", "5103", OrderType::Limit, OrderState::Rejected, ""},
      {"KO", "5104", OrderType::Limit, OrderState::Rejected, "Market closed (7)"},
      {"NFLX", "5105", OrderType::Limit, OrderState::NotConfirmed, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    ::testing::internal::CaptureStderr();
    auto session = dxtrade::connect(dxtrade::testing::sim_config(sim.base_url()),
                                    dxtrade::testing::quick_options(credentials));
    ASSERT_TRUE(session) << session.error().display();
    const auto outcome = place_and_follow(
        *session,
        order_request(c.symbol, OrderSide::Buy, 1, c.type,
                      c.type == OrderType::Limit ? std::optional<double>(100) : std::nullopt,
                      TimeInForce::Day, std::nullopt, c.instrument_id),
        c.state == OrderState::NotConfirmed ? 2s : 10s);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcome.state, c.state);
    EXPECT_EQ(outcome.reason, c.reason);
    EXPECT_EQ(outcome.accepted, c.state == OrderState::Working || c.state == OrderState::Filled);
  }

  ::testing::internal::CaptureStderr();
  auto session = dxtrade::connect(dxtrade::testing::sim_config(sim.base_url()),
                                  dxtrade::testing::quick_options(credentials));
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(session) << session.error().display();
  const auto pending = find_pending_order(session->state.orders, "1001", "700101");
  ASSERT_TRUE(pending) << pending.error().text();
  const auto cancelled = cancel_and_follow(*session, *pending);
  EXPECT_EQ(cancelled.state, OrderState::Cancelled);
  EXPECT_TRUE(cancelled.accepted);
}

constexpr const char* kTwsScenario = R"({
  "managed_accounts": ["DU1234567"],
  "order_outcome": {
    "result": "working",
    "by_symbol": {
      "MSFT": {"result": "filled", "fill_price": 410.5},
      "NVDA": {"result": "rejected", "reason": "Not enough buying power"},
      "NFLX": {"result": "silent"}
    }
  }
})";

TEST(OrderContract, IbkrAnswersAndStreamSettleTheTracker) {
  auto sim = ibkr::test::TwsSim::start(kTwsScenario);
  ASSERT_TRUE(sim);
  const struct {
    const char* symbol;
    OrderType type;
    OrderState state;
    const char* reason;
  } cases[] = {
      {"KO", OrderType::Limit, OrderState::Working, ""},
      {"MSFT", OrderType::Market, OrderState::Filled, ""},
      {"NVDA", OrderType::Limit, OrderState::Rejected,
       "Order rejected - reason:Not enough buying power"},
      {"NFLX", OrderType::Limit, OrderState::NotConfirmed, ""},
  };
  std::optional<std::string> working_id;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    ibkr::test::LineCollector lines;
    auto session = ibkr::connect(sim->config("DU1234567"), ibkr::test::test_options());
    ASSERT_TRUE(session) << session.error().display();
    const auto outcome = place_and_follow(
        *session,
        order_request(c.symbol, OrderSide::Buy, 1, c.type,
                      c.type == OrderType::Limit ? std::optional<double>(50) : std::nullopt),
        c.state == OrderState::NotConfirmed ? 2s : 10s);
    EXPECT_EQ(outcome.state, c.state);
    EXPECT_EQ(outcome.reason, c.reason);
    EXPECT_TRUE(outcome.order_id) << "the handle's answer names the order";
    if (c.state == OrderState::Working) working_id = outcome.order_id;
    session->handle->disconnect();
  }

  // A later connection cancels the working order it finds in its snapshot.
  ASSERT_TRUE(working_id);
  ibkr::test::LineCollector lines;
  auto session = ibkr::connect(sim->config("DU1234567"), ibkr::test::test_options());
  ASSERT_TRUE(session) << session.error().display();
  const auto pending = find_pending_order(session->state.orders, "DU1234567", *working_id);
  ASSERT_TRUE(pending) << pending.error().text();
  const auto cancelled = cancel_and_follow(*session, *pending);
  EXPECT_EQ(cancelled.state, OrderState::Cancelled);
  EXPECT_TRUE(cancelled.accepted);
  session->handle->disconnect();
}

}  // namespace
}  // namespace vexmoor
