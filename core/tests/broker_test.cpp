#include "vexmoor/broker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vexmoor/testsupport/fake_broker.hpp"

namespace vexmoor {
namespace {

using namespace std::chrono_literals;

// Nothing scripted: every operation BrokerHandle answers by default shows
// its fallback through.
using MinimalHandle = testsupport::FakeBrokerHandle;

TEST(BrokerHandle, Fallbacks) {
  const std::shared_ptr<const BrokerHandle> handle = std::make_shared<MinimalHandle>();
  EXPECT_TRUE(handle->subscribe_quotes({"AAPL"}).ok());
  const auto positions = handle->get_positions();
  ASSERT_TRUE(positions.ok());
  EXPECT_TRUE(positions->empty());
  const auto orders = handle->get_orders();
  ASSERT_TRUE(orders.ok());
  EXPECT_TRUE(orders->empty());
  EXPECT_TRUE(handle->request_order_history(0, 1700000000000).ok());
  handle->disconnect();
  EXPECT_EQ(handle->broker_name(), "dxtrade");
  // No modify unless the broker has one; nothing is sent.
  const auto modified = handle->modify("1", OrderRequest{});
  ASSERT_FALSE(modified);
  EXPECT_EQ(modified.error().code(), ErrorCode::Unsupported);
  // A reference of ours: "vx-" and 12 hexadecimal digits, a new one each time.
  const std::string ref = handle->new_client_ref();
  EXPECT_EQ(ref.size(), 15u);
  EXPECT_TRUE(ref.starts_with("vx-")) << ref;
  EXPECT_EQ(ref.find_first_not_of("0123456789abcdef", 3), std::string::npos) << ref;
  EXPECT_NE(handle->new_client_ref(), ref);
}

TEST(BrokerEvent, DiscriminantFollowsDeclarationOrder) {
  EXPECT_EQ(discriminant(event::Accounts{}), 0u);
  EXPECT_EQ(discriminant(event::AccountSwitched{}), 1u);
  EXPECT_EQ(discriminant(event::AccountMetrics{}), 2u);
  EXPECT_EQ(discriminant(event::Orders{}), 3u);
  EXPECT_EQ(discriminant(event::Positions{}), 4u);
  EXPECT_EQ(discriminant(event::Instruments{}), 5u);
  EXPECT_EQ(discriminant(event::Quote{}), 6u);
  EXPECT_EQ(discriminant(event::ShortLocateDestinations{}), 7u);
  EXPECT_EQ(discriminant(event::Heartbeat{}), 8u);
}

// A stream whose one producer sends a snapshot, then heartbeats until the
// receiver is gone, the way the adapters' reader threads behave.
std::unique_ptr<BrokerStreamer> snapshot_streamer() {
  Account account;
  account.id = "A";
  Order order;
  order.order_id = "1";
  testsupport::FakeStreamScript script;
  script.events = {event::Accounts{{account}, account}, event::Orders{"A", {order}}};
  script.end = testsupport::FakeStreamEnd::HeartbeatsUntilReceiverGone;
  script.heartbeat_every = 1ms;
  script.offers_stop = false;
  return std::make_unique<testsupport::FakeStreamer>(std::move(script));
}

TEST(BrokerSession, EventsFlowIntoTheConsumersStateUntilItLetsGo) {
  BrokerSession session{AppState{}, std::make_shared<MinimalHandle>(), snapshot_streamer()};
  Result<StreamStart> started = std::move(*session.streamer).start();
  ASSERT_TRUE(started.ok());
  StreamStart stream = std::move(started).value();

  int heartbeats = 0;
  while (heartbeats < 3) {
    auto received = stream.events.recv_until(std::chrono::steady_clock::now() + 10s);
    ASSERT_EQ(received.status, RecvStatus::Ok);
    if (std::holds_alternative<event::Heartbeat>(*received.value)) ++heartbeats;
    session.state.apply(std::move(*received.value));
  }
  EXPECT_EQ(session.state.current_account_id(), "A");
  ASSERT_EQ(session.state.orders.size(), 1u);

  // Releasing the receiving end stops the producer at its next send.
  { BrokerEvents released = std::move(stream.events); }
  stream.producer.join();
}

// What ending a stream did, in the order it happened, from any thread.
class Steps {
 public:
  void note(std::string step) {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex_);
    return steps_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> steps_;
};

// Every owner ends a stream the same way: the receiver released first, then
// the stop request, the handle's disconnect when asked for, and the join, so
// that the producer is gone when the owner goes on. Once only.
TEST(OwnedStream, EndsInOneOrderOnce) {
  enum class Ending { End, EndAndDisconnect, Destructor };
  for (const Ending ending : {Ending::End, Ending::EndAndDisconnect, Ending::Destructor}) {
    auto steps = std::make_shared<Steps>();
    // The producer ends only when the last step before the join allows it,
    // so that its end shows where the join waited for it.
    auto may_end = std::make_shared<std::atomic<bool>>(false);
    auto [sender, receiver] = make_event_channel();
    std::thread producer([may_end, steps] {
      while (!may_end->load()) std::this_thread::sleep_for(1ms);
      steps->note("producer ended");
    });
    const bool disconnecting = ending == Ending::EndAndDisconnect;
    auto stop = [probe = sender, may_end, steps, disconnecting] {
      steps->note(probe.send(event::Heartbeat{}) ? "stop, receiver still there"
                                                 : "stop, receiver released");
      if (!disconnecting) may_end->store(true);
    };
    testsupport::FakeBrokerHandle handle;
    handle.on_disconnect = [may_end, steps] {
      steps->note("disconnect");
      may_end->store(true);
    };
    {
      OwnedStream stream(StreamStart{std::move(receiver), std::move(producer), stop});
      if (ending == Ending::End) stream.end();
      if (ending == Ending::EndAndDisconnect) stream.end_and_disconnect(handle);
      if (ending != Ending::Destructor) {
        steps->note("ended");
        stream.end();  // nothing more
        EXPECT_EQ(stream.events().try_recv().status, RecvStatus::Disconnected);
      }
    }
    std::vector<std::string> expected{"stop, receiver released"};
    if (disconnecting) expected.push_back("disconnect");
    expected.push_back("producer ended");
    if (ending != Ending::Destructor) expected.push_back("ended");
    EXPECT_EQ(steps->taken(), expected) << static_cast<int>(ending);
  }
}

}  // namespace
}  // namespace vexmoor
