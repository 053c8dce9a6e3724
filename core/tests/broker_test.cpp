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

namespace vexmoor {
namespace {

using namespace std::chrono_literals;

// Provides only the required operations, so every fallback shows through.
class MinimalHandle : public BrokerHandle {
 public:
  Result<OrderAck> place(const OrderRequest&) const override { return Error::config("not used"); }
  Result<OrderAck> cancel(const std::string&, const std::string&) const override { return Error::config("not used"); }
  Result<OrderAck> close(const std::string&, const std::string&) const override { return Error::config("not used"); }
  BrokerCapabilities capabilities() const override { return {}; }
  Result<std::vector<SymbolSuggest>> search_symbol(const std::string&) const override {
    return Error::config("not used");
  }
  Result<Instrument> get_instrument_info(const std::string&) const override {
    return Error::config("not used");
  }
  Result<void> switch_account(const std::string&) const override { return Error::config("not used"); }
  std::string broker_name() const override { return "dxtrade"; }
};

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

// A streamer whose one producer sends a snapshot, then heartbeats until the
// receiver is gone, the way the adapters' reader threads behave.
class SnapshotStreamer : public BrokerStreamer {
 public:
  Result<StreamStart> start() && override {
    auto [sender, receiver] = make_event_channel();
    std::thread producer([events = std::move(sender)] {
      Account account;
      account.id = "A";
      Order order;
      order.order_id = "1";
      if (!events.send(event::Accounts{{account}, account})) return;
      if (!events.send(event::Orders{"A", {order}})) return;
      while (events.send(event::Heartbeat{})) std::this_thread::sleep_for(1ms);
    });
    return StreamStart{std::move(receiver), std::move(producer), {}};
  }
};

TEST(BrokerSession, EventsFlowIntoTheConsumersStateUntilItLetsGo) {
  BrokerSession session{AppState{}, std::make_shared<MinimalHandle>(), std::make_unique<SnapshotStreamer>()};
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

class NotingHandle : public MinimalHandle {
 public:
  explicit NotingHandle(std::function<void()> on_disconnect) : on_disconnect_(std::move(on_disconnect)) {}
  void disconnect() const override { on_disconnect_(); }

 private:
  std::function<void()> on_disconnect_;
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
      steps->note(probe.send(event::Heartbeat{}) ? "stop, receiver still there" : "stop, receiver released");
      if (!disconnecting) may_end->store(true);
    };
    const NotingHandle handle([may_end, steps] {
      steps->note("disconnect");
      may_end->store(true);
    });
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
