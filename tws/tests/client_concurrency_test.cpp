// Several threads on one client, and the connection dropping under them.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>
#include <thread>

#include "client_helpers.hpp"

namespace tws::test {
namespace {

using namespace std::chrono_literals;

// "S1", "S2", ...: appended rather than "S" + to_string(i), which GCC 12
// warns about falsely (-Wrestrict) in Release builds.
std::string symbol(int i) {
  std::string text = "S";
  text += std::to_string(i);
  return text;
}

// Answers every request the way a gateway would, on the gateway's thread.
void answer_everything(const Fields& r, FakeGateway& g, std::mutex& mutex,
                       std::multiset<int>& order_ids) {
  const std::string& id = r[0];
  if (id == "62") {
    for (const char* tag : {"NetLiquidation", "BuyingPower", "AccountType"})
      g.send({"63", "1", r[2], "DU1234567", tag, "1", "USD"});
    g.send({"64", "1", r[2]});
  } else if (id == "9") {
    g.send(contract_data_176(std::stoi(r[2]), r[4], 1));
    g.send(contract_data_176(std::stoi(r[2]), r[4], 2));
    g.send({"52", "1", r[2]});
  } else if (id == "81") {
    g.send({"79", r[1], "1", "265598", r[2], "STK", "NASDAQ", "USD", "0", "DESCRIPTION", ""});
  } else if (id == "61") {
    for (int i = 1; i <= 4; ++i) g.send(position_row("DU1234567", i, symbol(i), "1"));
    g.send({"62", "1"});
  } else if (id == "16") {
    g.send(open_order_176(1, "A", "Submitted"));
    g.send(order_status_176(1, "Submitted"));
    g.send(open_order_176(2, "B", "Submitted"));
    g.send(order_status_176(2, "Submitted"));
    g.send({"53", "1"});
  } else if (id == "17") {
    g.send({"15", "1", "DU1234567,DU7654321"});
  } else if (id == "3") {
    std::lock_guard lock(mutex);
    order_ids.insert(std::stoi(r[1]));
  }
}

template <class S>
std::size_t count_until_end(S& subscription) {
  std::size_t rows = 0;
  for (;;) {
    auto item = value_of(subscription.next());
    if (!item) throw std::runtime_error("ended before its end marker");
    const bool end = std::visit(
        [](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          return std::is_same_v<V, AccountSummaryEnd> || std::is_same_v<V, PositionEnd> ||
                 std::is_same_v<V, OpenOrderEnd>;
        },
        *item);
    if (end) return rows;
    ++rows;
  }
}

TEST(ClientConcurrencyTest, ManyThreadsMakeRequestsAtOnce) {
  FakeGateway gateway;
  std::mutex mutex;
  std::multiset<int> order_ids;
  gateway.set_responder(
      [&](const Fields& r, FakeGateway& g) { answer_everything(r, g, mutex, order_ids); });
  auto client = connect_to(gateway);
  ASSERT_TRUE(client);

  constexpr int kThreads = 8;
  constexpr int kRounds = 15;
  std::vector<std::future<void>> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.push_back(std::async(std::launch::async, [&, t] {
      for (int round = 0; round < kRounds; ++round) {
        auto summary =
            value_of(client->account_summary(client->next_request_id(), "All", "NetLiquidation"));
        EXPECT_EQ(count_until_end(summary), 3u);
        summary.cancel();
        const std::string symbol = "SYM" + std::to_string(t);
        const auto details = value_of(client->contract_details(symbol));
        ASSERT_EQ(details.size(), 2u);
        EXPECT_EQ(details[0].contract.symbol, symbol);
        const auto found = value_of(client->matching_symbols(client->next_request_id(), symbol));
        ASSERT_TRUE(found);
        ASSERT_EQ(found->size(), 1u);
        EXPECT_EQ((*found)[0].symbol, symbol);
        auto positions = value_of(client->positions());
        EXPECT_EQ(count_until_end(positions), 4u);
        positions.cancel();
        auto orders = value_of(client->all_open_orders());
        EXPECT_EQ(count_until_end(orders), 4u);
        EXPECT_EQ(value_of(client->managed_accounts()).size(), 2u);
        ASSERT_TRUE(client->place_order(
            client->next_order_id(),
            StockOrder{
                symbol, Action::Buy, 1, OrderType::Market, {}, TimeInForce::Day, "DU1234567", {}}));
      }
    }));
  }
  for (auto& w : workers) w.get();

  // Every order went out whole, each with its own id.
  auto check = value_of(client->managed_accounts());  // a round trip after the last order
  std::lock_guard lock(mutex);
  EXPECT_EQ(order_ids.size(), static_cast<std::size_t>(kThreads * kRounds));
  EXPECT_EQ(std::set<int>(order_ids.begin(), order_ids.end()).size(), order_ids.size());
  EXPECT_TRUE(client->is_connected());
}

TEST(ClientConcurrencyTest, DroppedConnectionWakesEveryWaiter) {
  FakeGateway gateway;
  auto client = connect_to(gateway);
  ASSERT_TRUE(client);
  auto summary =
      value_of(client->account_summary(client->next_request_id(), "All", "NetLiquidation"));
  auto positions = value_of(client->positions());
  auto orders = value_of(client->all_open_orders());
  auto pnl = value_of(client->pnl("DU1234567"));
  auto cancel = value_of(client->cancel_order(3));

  std::vector<std::future<bool>> waiters;  // true: woke with the end of its stream
  waiters.push_back(
      std::async(std::launch::async, [&] { return value_of(summary.next()) == std::nullopt; }));
  waiters.push_back(
      std::async(std::launch::async, [&] { return value_of(positions.next()) == std::nullopt; }));
  waiters.push_back(
      std::async(std::launch::async, [&] { return value_of(orders.next()) == std::nullopt; }));
  waiters.push_back(
      std::async(std::launch::async, [&] { return value_of(pnl.next()) == std::nullopt; }));
  waiters.push_back(
      std::async(std::launch::async, [&] { return value_of(cancel.next()) == std::nullopt; }));
  for (int i = 0; i < 4; ++i) {
    waiters.push_back(std::async(std::launch::async,
                                 [&, i] { return !client->contract_details(symbol(i)).ok(); }));
    waiters.push_back(std::async(std::launch::async, [&] {
      const auto r = client->matching_symbols(client->next_request_id(), "S");
      return r.ok() && !r->has_value();
    }));
    waiters.push_back(
        std::async(std::launch::async, [&] { return !client->managed_accounts().ok(); }));
  }
  // Every request is out: 62, 61, 16, 92, 4, then 4 x (9, 81, 17).
  for (int i = 0; i < 17; ++i) ASSERT_TRUE(gateway.next_request()) << i;
  for (auto& w : waiters) EXPECT_EQ(w.wait_for(50ms), std::future_status::timeout);

  gateway.drop();
  for (auto& w : waiters) {
    ASSERT_EQ(w.wait_for(3s), std::future_status::ready);
    EXPECT_TRUE(w.get());
  }
}

}  // namespace
}  // namespace tws::test
