#include "vexmoor/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace vexmoor {
namespace {

using namespace std::chrono_literals;

TEST(Channel, FifoThenDisconnectedAfterQueuedValues) {
  auto [sender, receiver] = make_channel<int>();
  EXPECT_EQ(receiver.try_recv().status, RecvStatus::Empty);
  EXPECT_TRUE(sender.send(1));
  EXPECT_TRUE(sender.send(2));
  {
    Sender<int> gone = std::move(sender);
    EXPECT_FALSE(sender.send(3));  // NOLINT(bugprone-use-after-move): a moved-from sender fails
  }
  auto first = receiver.try_recv();
  ASSERT_EQ(first.status, RecvStatus::Ok);
  EXPECT_EQ(first.value, 1);
  EXPECT_EQ(receiver.recv().value, 2);
  EXPECT_EQ(receiver.recv().status, RecvStatus::Disconnected);
  EXPECT_EQ(receiver.try_recv().status, RecvStatus::Disconnected);
  EXPECT_EQ(receiver.recv_until(std::chrono::steady_clock::now() + 1h).status,
            RecvStatus::Disconnected);
}

TEST(Channel, CopiesOfTheSenderKeepItConnected) {
  auto [sender, receiver] = make_channel<std::string>();
  std::optional<Sender<std::string>> copy(sender);
  Sender<std::string> assigned = *copy;
  { Sender<std::string> dropped = std::move(sender); }
  EXPECT_TRUE(copy->send("a"));
  copy.reset();
  EXPECT_EQ(receiver.try_recv().value, "a");
  EXPECT_EQ(receiver.try_recv().status, RecvStatus::Empty);
  EXPECT_TRUE(assigned.send("b"));
  { Sender<std::string> last = std::move(assigned); }
  EXPECT_EQ(receiver.recv().value, "b");
  EXPECT_EQ(receiver.recv().status, RecvStatus::Disconnected);
}

TEST(Channel, ReleasedReceiverFailsEverySend) {
  auto [sender, receiver] = make_channel<int>();
  EXPECT_TRUE(sender.send(1));
  { Receiver<int> gone = std::move(receiver); }
  EXPECT_FALSE(sender.send(2));
  Sender<int> copy = sender;
  EXPECT_FALSE(copy.send(3));
  // NOLINTNEXTLINE(bugprone-use-after-move): a moved-from receiver is disconnected
  EXPECT_EQ(receiver.try_recv().status, RecvStatus::Disconnected);
}

TEST(Channel, MoveAssigningAReceiverReleasesItsOldChannel) {
  auto [first_sender, first_receiver] = make_channel<int>();
  auto [second_sender, second_receiver] = make_channel<int>();
  first_receiver = std::move(second_receiver);
  EXPECT_FALSE(first_sender.send(1));
  EXPECT_TRUE(second_sender.send(2));
  EXPECT_EQ(first_receiver.try_recv().value, 2);
}

struct Tagged {
  int producer;
  int sequence;
};

TEST(Channel, ManyProducersKeepTheirOwnOrder) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 20000;
  auto [sender, receiver] = make_channel<Tagged>();
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([p, events = sender] {
      for (int i = 0; i < kPerProducer; ++i) {
        if (!events.send({p, i})) return;
      }
    });
  }
  { Sender<Tagged> consumer_copy = std::move(sender); }  // only the producers hold ends now

  std::vector<int> next(kProducers, 0);
  int total = 0;
  for (;;) {
    auto received = receiver.recv_until(std::chrono::steady_clock::now() + 10s);
    if (received.status != RecvStatus::Ok) {
      EXPECT_EQ(received.status, RecvStatus::Disconnected);
      break;
    }
    const Tagged value = *received.value;
    ASSERT_EQ(value.sequence, next[static_cast<std::size_t>(value.producer)])
        << "producer " << value.producer;
    ++next[static_cast<std::size_t>(value.producer)];
    ++total;
  }
  for (auto& producer : producers) producer.join();
  EXPECT_EQ(total, kProducers * kPerProducer);
}

TEST(Channel, ProducersStopWhenTheReceiverIsReleased) {
  auto [sender, receiver] = make_channel<int>();
  std::atomic<int> stopped{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < 3; ++p) {
    producers.emplace_back([&stopped, events = sender] {
      while (events.send(1)) std::this_thread::yield();
      ++stopped;
    });
  }
  // Wait until every producer has sent something, then let go.
  for (int seen = 0; seen < 30;) {
    if (receiver.recv().status == RecvStatus::Ok) ++seen;
  }
  { Receiver<int> gone = std::move(receiver); }
  for (auto& producer : producers) producer.join();
  EXPECT_EQ(stopped.load(), 3);
}

TEST(Channel, DeadlineWaits) {
  auto [sender, receiver] = make_channel<int>();
  const auto start = std::chrono::steady_clock::now();
  auto timed_out = receiver.recv_until(start + 30ms);
  EXPECT_EQ(timed_out.status, RecvStatus::Timeout);
  EXPECT_FALSE(timed_out.value.has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  // A deadline already passed still hands over a queued value.
  ASSERT_TRUE(sender.send(7));
  EXPECT_EQ(receiver.recv_until(start).value, 7);

  // A value sent during the wait ends it early.
  std::thread late([&s = sender] {
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(s.send(8));
  });
  auto woken = receiver.recv_until(std::chrono::steady_clock::now() + 10s);
  late.join();
  EXPECT_EQ(woken.status, RecvStatus::Ok);
  EXPECT_EQ(woken.value, 8);

  // The last sender going away ends a wait early too.
  std::thread closer([s = std::move(sender)]() mutable {
    std::this_thread::sleep_for(20ms);
    Sender<int> dropped = std::move(s);
  });
  const auto wait_start = std::chrono::steady_clock::now();
  EXPECT_EQ(receiver.recv_until(wait_start + 10s).status, RecvStatus::Disconnected);
  EXPECT_LT(std::chrono::steady_clock::now() - wait_start, 5s);
  closer.join();
}

TEST(Channel, BatchesKeepTheOrderAndTheEndOfTheChannel) {
  auto [sender, receiver] = make_channel<int>();
  std::vector<int> batch = {1, 2, 3};
  EXPECT_TRUE(sender.send_all(batch));
  EXPECT_TRUE(batch.empty());
  EXPECT_TRUE(sender.send(4));

  std::vector<int> taken = {0};
  const auto soon = std::chrono::steady_clock::now() + 10ms;
  EXPECT_EQ(receiver.recv_all_until(soon, taken), RecvStatus::Ok);
  EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(receiver.recv_all_until(std::chrono::steady_clock::now() + 10ms, taken),
            RecvStatus::Timeout);

  batch = {5};
  EXPECT_TRUE(sender.send_all(batch));
  { Sender<int> gone = std::move(sender); }
  taken.clear();
  EXPECT_EQ(receiver.recv_all_until(std::chrono::steady_clock::now() + 1h, taken), RecvStatus::Ok);
  EXPECT_EQ(taken, std::vector<int>{5});
  EXPECT_EQ(receiver.recv_all_until(std::chrono::steady_clock::now() + 1h, taken),
            RecvStatus::Disconnected);

  auto [second_sender, second_receiver] = make_channel<int>();
  { Receiver<int> gone = std::move(second_receiver); }
  batch = {6};
  EXPECT_FALSE(second_sender.send_all(batch));
}

}  // namespace
}  // namespace vexmoor
