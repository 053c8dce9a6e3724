// The read path: a gateway that writes each message on its own, as TWS
// does, and answers taken in batches.
#include <gtest/gtest.h>

#include <thread>

#include "client_helpers.hpp"

namespace tws::test {
namespace {

using namespace std::chrono_literals;

// Waits (up to a bound that only catches a hang) for the notice of `code`.
bool notice_arrives(NoticesSubscription& notices, int code) {
  for (;;) {
    auto taken = notices.try_next_until(std::chrono::steady_clock::now() + 10s);
    if (!taken || !*taken) return false;
    if ((*taken)->code == code) return true;
  }
}

class ClientReadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(client); }

  FakeGateway gateway;
  std::shared_ptr<Client> client = connect_to(gateway);
};

TEST_F(ClientReadTest, ABurstOfOneMessagePerWriteArrivesWholeAndALoneMessageAfterItToo) {
  auto notices = value_of(client->notices());
  auto positions = value_of(client->positions());
  ASSERT_EQ(gateway.next_request(), (Fields{"61", "1"}));
  constexpr int kRows = 3000;
  for (int i = 1; i <= kRows; ++i)
    gateway.send(position_row("DU1234567", i, std::to_string(i), "1"));
  gateway.send({"62", "1"});

  std::vector<int> con_ids;
  bool ended = false;
  while (!ended) {
    auto batch = value_of(positions.next_batch());
    ASSERT_TRUE(batch) << "the answer ended after " << con_ids.size() << " rows";
    ASSERT_FALSE(batch->empty());
    for (const auto& item : *batch) {
      ASSERT_FALSE(ended) << "an item after the end marker";
      if (const auto* row = std::get_if<Position>(&item)) {
        con_ids.push_back(row->contract.con_id);
      } else {
        ended = true;
      }
    }
  }
  std::vector<int> expected(kRows);
  for (int i = 0; i < kRows; ++i) expected[i] = i + 1;
  EXPECT_EQ(con_ids, expected);

  // Once a burst is over, a small message still arrives on its own, both
  // right after it and after a pause (when the reader waits for the first
  // byte again).
  gateway.send({"4", "2", "-1", "2106", "HMDS data farm connection is OK:ushmds", ""});
  EXPECT_TRUE(notice_arrives(notices, 2106));
  std::this_thread::sleep_for(50ms);
  gateway.send({"4", "2", "-1", "2158", "Sec-def data farm connection is OK:secdefil", ""});
  EXPECT_TRUE(notice_arrives(notices, 2158));
}

TEST_F(ClientReadTest, BatchesHoldWhatNextWouldTakeAndEndTheSameWay) {
  const int id = client->next_request_id();
  auto summary = value_of(client->account_summary(id, "All", "NetLiquidation"));
  ASSERT_TRUE(gateway.next_request());
  for (const char* tag : {"A", "B", "C"})
    gateway.send({"63", "1", std::to_string(id), "DU1234567", tag, "1", "USD"});
  gateway.send({"64", "1", std::to_string(id)});
  sync(*client, gateway);

  // One item taken alone, then the rest in batches, in order.
  EXPECT_EQ(item_as<AccountSummaryRow>(summary.next()).tag, "A");
  std::vector<AccountSummaryItem> rest;
  for (;;) {
    auto batch = value_of(summary.try_next_batch());
    if (!batch) break;  // nothing more waiting
    ASSERT_FALSE(batch->empty());
    rest.insert(rest.end(), batch->begin(), batch->end());
  }
  ASSERT_EQ(rest.size(), 3u);
  EXPECT_EQ(std::get<AccountSummaryRow>(rest[0]).tag, "B");
  EXPECT_EQ(std::get<AccountSummaryRow>(rest[1]).tag, "C");
  EXPECT_EQ(std::get<AccountSummaryEnd>(rest[2]).request_id, id);
  summary.cancel();
  EXPECT_EQ(summary.try_next_batch().failure().text, "the subscription was cancelled");
  EXPECT_EQ(value_of(summary.next_batch()), std::nullopt);

  // A refusal is reported once, as by next(), then the end.
  const int refused_id = client->next_request_id();
  auto refused = value_of(client->account_summary(refused_id, "All", "NetLiquidation"));
  ASSERT_TRUE(gateway.next_request());
  gateway.send({"4", "2", std::to_string(refused_id), "321", "Error validating request", ""});
  const auto failed = refused.next_batch();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.failure().code, 321);
  EXPECT_EQ(value_of(refused.next_batch()), std::nullopt);
}

}  // namespace
}  // namespace tws::test
