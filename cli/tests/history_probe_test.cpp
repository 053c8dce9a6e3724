// The probe's sequence against a scripted stream: what is reported before the
// request, what is dumped after it, and how each way of ending is told.
#include "history_probe.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vexmoor/broker.hpp"
#include "vexmoor/testsupport/fake_broker.hpp"

namespace vexmoor::cli {
namespace {

using namespace std::chrono_literals;

// An absent status or chain stays absent instead of becoming an empty string; the handshake
// listing shows such a field as a question mark.
Order make_order(std::string instrument, std::optional<std::string> status,
                 std::optional<std::string> chain) {
  Order order;
  order.instrument = std::move(instrument);
  order.status = std::move(status);
  order.order_chain_id = std::move(chain);
  return order;
}

// Order ids count from 0 and chain ids from 100, so a count of 3 gives ids 0 to 2 with chains 100
// to 102. Equal arguments build equal orders, which lets a test call this again to work out the
// expected dump after the first batch was moved into a script. A count of 0 still gives an event,
// with an account and no orders.
event::Orders orders_event(std::string account, std::size_t count) {
  event::Orders batch{std::move(account), {}};
  for (std::size_t i = 0; i < count; ++i) {
    Order order = make_order("EURUSD", "WORKING", std::to_string(100 + i));
    order.order_id = std::to_string(i);
    batch.orders.push_back(std::move(order));
  }
  return batch;
}

// What the scripted stream does: events queued before start returns, events
// sent once the history request arrives, and how it ends afterwards.
struct Script {
  std::vector<BrokerEvent> before_request;
  std::vector<BrokerEvent> after_request;
  // With neither flag set the stream simply drops after its events. With both set, the stop flag
  // wins, because stream_script tests it first.
  bool heartbeats_until_receiver_gone = false;  // else the sender goes away
  bool heartbeats_until_stopped = false;        // and the stream offers a stop
  std::optional<Error> start_error;
  std::optional<Error> request_error;
};

using testsupport::FakeStreamEnd;

// The script as the shared fake broker plays it: the events after the request
// wait for the handle to be asked for the history (or give up after 5 s).
testsupport::FakeStreamScript stream_script(Script script) {
  testsupport::FakeStreamScript stream;
  stream.start_error = std::move(script.start_error);
  stream.queued = std::move(script.before_request);
  stream.events = std::move(script.after_request);
  // The gate is opened by the request callback that run_probe installs on the fake handle.
  stream.gate = 5s;
  stream.end = script.heartbeats_until_stopped         ? FakeStreamEnd::HeartbeatsUntilStopped
               : script.heartbeats_until_receiver_gone ? FakeStreamEnd::HeartbeatsUntilReceiverGone
                                                       : FakeStreamEnd::Drop;
  stream.offers_stop = script.heartbeats_until_stopped;
  return stream;
}

struct ProbeRun {
  // Neither 0 nor 1, the two values the tests expect, so a status that was not filled in cannot
  // pass.
  int status = -1;
  // Sampled as soon as the probe returns, before run_probe does any waiting of its own.
  bool producer_ended_before_return = false;
  std::string out;
  std::vector<std::string> err_lines;
};

// A final newline adds no empty last line, and a tail without a newline is kept: "a\n\nb" gives
// "a", "" and "b". The tests compare exact line counts, so both rules matter.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) {
      lines.push_back(text.substr(begin));
      break;
    }
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

// Runs the probe; afterwards the scripted producer has finished, so nothing of
// the test outlives it.
ProbeRun run_probe(std::vector<Order> state_orders, Script script,
                   std::chrono::milliseconds listen_time = 300ms) {
  // Shared by the streamer, the request callback and this function, so it is still usable here
  // after the session has been moved into the probe.
  auto control = std::make_shared<testsupport::FakeStreamControl>();
  // Read now because the script is moved from further down. A stream that fails to start has no
  // producer to wait for.
  const bool starts = !script.start_error.has_value();
  auto handle = std::make_shared<testsupport::FakeBrokerHandle>();
  // The callback holds its own copy of the request error, since the script is moved into the
  // streamer before the callback runs.
  handle->on_request_order_history = [control, error = script.request_error](
                                         std::int64_t from_ms, std::int64_t to_ms) -> Result<void> {
    EXPECT_LE(from_ms, to_ms);
    // The gate opens before the error is returned, so a failing request also releases the producer
    // instead of leaving it to sit out the 5 s.
    control->open_gate();
    if (error) return *error;
    return {};
  };
  BrokerSession session;
  session.state.orders = std::move(state_orders);
  session.handle = handle;
  session.streamer =
      std::make_unique<testsupport::FakeStreamer>(stream_script(std::move(script)), control);

  // Both captures last until the matching GetCaptured calls below. Leaving the function between
  // them would keep the output captured for the next test.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ProbeRun run;
  // The short listen time keeps the tests quick. The line about receiving nothing still says 10s,
  // and the tests expect exactly that wording.
  run.status = run_history_probe(std::move(session), {listen_time});
  // Must come before the wait below; after it, the flag would no longer tell whether the probe
  // itself had ended the stream.
  run.producer_ended_before_return = control->producer_ended();
  run.out = testing::internal::GetCapturedStdout();
  run.err_lines = split_lines(testing::internal::GetCapturedStderr());
  // The 10 s limit exceeds the 5 s gate, so a producer whose request did not arrive can still give
  // up and finish in time.
  if (starts) {
    EXPECT_TRUE(control->wait_producer_ended(10s)) << "the producer did not end";
  }
  return run;
}

// Searching backwards from position 0 can match at the start alone, so this is a prefix test. The
// range values after "from=" are left unchecked.
bool is_request_line(const std::string& line) {
  return line.rfind("POST /api/orders/historyToOrders from=", 0) == 0;
}

TEST(HistoryProbe, ListsTheHandshakeOrdersWithQuestionMarksForWhatIsMissing) {
  const ProbeRun run =
      run_probe({make_order("AAPL", "WORKING", "7"), make_order("EURUSD", {}, {})}, {});
  ASSERT_EQ(run.status, 0);
  // One heading, two handshake orders, the request, the sent notice and the disconnect make six.
  // The assertion also guards the indexing below.
  ASSERT_EQ(run.err_lines.size(), 6u);
  EXPECT_EQ(run.err_lines[0], "Orders from WS handshake: 2");
  EXPECT_EQ(run.err_lines[1], "  [handshake] AAPL WORKING chain=7");
  EXPECT_EQ(run.err_lines[2], "  [handshake] EURUSD ? chain=?");
  EXPECT_TRUE(is_request_line(run.err_lines[3])) << run.err_lines[3];
  EXPECT_EQ(run.err_lines[4], "POST sent, listening for WS response...");
  EXPECT_EQ(run.err_lines[5], "[ws] disconnected");
  EXPECT_EQ(run.out, "No ORDERS events received within 10s after POST.\n");
}

// Four events are queued but two lines appear: the quote and the heartbeat are passed over
// silently, while the empty batch is still reported. The total is 1, not 3, because the two queued
// orders do not count.
TEST(HistoryProbe, QueuedOrdersAreReportedBeforeTheRequestAndNotCounted) {
  Script script;
  script.before_request = {orders_event("5001", 2), event::Quote{}, event::Heartbeat{},
                           orders_event("5001", 0)};
  script.after_request = {orders_event("5001", 1)};
  const ProbeRun run = run_probe({}, std::move(script));
  ASSERT_EQ(run.status, 0);
  const std::vector<std::string> expected_head = {
      "Orders from WS handshake: 0", "[pre-POST ws] got 2 orders", "[pre-POST ws] got 0 orders"};
  ASSERT_EQ(run.err_lines.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(run.err_lines.begin(), run.err_lines.begin() + 3),
            expected_head);
  EXPECT_TRUE(is_request_line(run.err_lines[3])) << run.err_lines[3];
  EXPECT_EQ(run.err_lines[4], "POST sent, listening for WS response...");
  EXPECT_EQ(run.err_lines[5], "[ws] disconnected");
  const auto one = orders_event("5001", 1);
  EXPECT_EQ(run.out, "=== ORDERS event: account=5001 count=1 ===\n" +
                         encode_order(one.orders[0], 2) + "\nTotal orders received: 1\n");
}

// Four events without orders are sent, yet three lines are expected, because a heartbeat prints
// nothing. In sending order the quote gives 6, the account metrics 2 and the short-locate
// destinations 7.
TEST(HistoryProbe, DumpsEveryOrderAndNamesOtherEventsByPosition) {
  Script script;
  AccountMetrics metrics;
  script.after_request = {orders_event("5001", 3),
                          event::Heartbeat{},
                          event::Quote{},
                          orders_event("5002", 0),
                          event::AccountMetrics{metrics, "5001"},
                          event::ShortLocateDestinations{}};
  const ProbeRun run = run_probe({}, std::move(script));
  ASSERT_EQ(run.status, 0);
  const auto three = orders_event("5001", 3);
  std::string expected = "=== ORDERS event: account=5001 count=3 ===\n";
  for (const Order& order : three.orders) expected += encode_order(order, 2) + "\n";
  // The empty batch for 5002 gets its heading but adds nothing, so the total is 3 + 0 = 3.
  expected += "=== ORDERS event: account=5002 count=0 ===\nTotal orders received: 3\n";
  EXPECT_EQ(run.out, expected);
  const std::vector<std::string> expected_tail = {
      "[ws] other event: Discriminant(6)", "[ws] other event: Discriminant(2)",
      "[ws] other event: Discriminant(7)", "[ws] disconnected"};
  ASSERT_GE(run.err_lines.size(), expected_tail.size());
  EXPECT_EQ(std::vector<std::string>(run.err_lines.end() - 4, run.err_lines.end()), expected_tail);
  EXPECT_EQ(run.err_lines[run.err_lines.size() - 5], "POST sent, listening for WS response...");
}

TEST(HistoryProbe, HeartbeatsAloneEndWithTheNothingReceivedLine) {
  Script script;
  script.heartbeats_until_receiver_gone = true;
  const ProbeRun run = run_probe({}, std::move(script));
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "No ORDERS events received within 10s after POST.\n");
  // Heading, request and sent notice, with no disconnect line: the sender stays until the receiver
  // goes, so here the listen time ends the run.
  ASSERT_EQ(run.err_lines.size(), 3u);
  EXPECT_EQ(run.err_lines[2], "POST sent, listening for WS response...");
}

TEST(HistoryProbe, StopsAndJoinsAStreamThatCanBeStopped) {
  Script script;
  script.heartbeats_until_stopped = true;
  script.after_request = {orders_event("5001", 1)};
  const ProbeRun run = run_probe({}, std::move(script));
  ASSERT_EQ(run.status, 0);
  // This can hold only if the producer had finished by the time the probe returned, since
  // run_probe reads the flag before its own wait.
  EXPECT_TRUE(run.producer_ended_before_return);
  EXPECT_EQ(run.out, "=== ORDERS event: account=5001 count=1 ===\n" +
                         encode_order(orders_event("5001", 1).orders[0], 2) +
                         "\nTotal orders received: 1\n");
  ASSERT_EQ(run.err_lines.size(), 3u);
  EXPECT_EQ(run.err_lines[2], "POST sent, listening for WS response...");
}

// Plain text lines and the JSON dump treat control characters differently. In the text lines each
// one becomes U+FFFD; in the dump ESC and BEL become JSON escapes, while the two bytes C2 9B,
// which encode the control character U+009B, become a single U+FFFD.
TEST(HistoryProbe, ServerTextCannotDriveTheTerminal) {
  Script script;
  event::Orders batch = orders_event("\x1b[2J5001", 1);
  batch.orders[0].instrument = "EUR\x1b]0;x\x07USD\xc2\x9b";
  script.after_request = {batch};
  const ProbeRun run =
      run_probe({make_order("AA\x1b[1APL", "WORK\rING", "7\x7f")}, std::move(script));
  ASSERT_EQ(run.status, 0);
  // The UTF-8 bytes of U+FFFD, the replacement character.
  const std::string x = "\xEF\xBF\xBD";
  EXPECT_EQ(run.err_lines.at(1), "  [handshake] AA" + x + "[1APL WORK" + x + "ING chain=7" + x);
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
            "=== ORDERS event: account=" + x + "[2J5001 count=1 ===");
  EXPECT_NE(run.out.find("\"instrument\": \"EUR\\u001b]0;x\\u0007USD" + x + "\""),
            std::string::npos)
      << run.out;
  for (const char c : run.out) {
    // Where char is signed, the bytes of U+FFFD would be negative and fail the comparison without
    // this cast.
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 0x20 || c == '\n') << "control character " << int(byte) << " in the dump";
  }
}

// Either failure leaves stdout empty. Only the last stderr line is compared, so progress lines
// printed before it do not matter, and the error text comes from display() itself, which leaves
// the prefix as the wording fixed here.
TEST(HistoryProbe, FailuresToStartOrToRequestEndWithStatusOne) {
  struct Case {
    const char* name;
    std::optional<Error> start_error;
    std::optional<Error> request_error;
    std::string last_line;
  };
  const Case cases[] = {
      {"start", Error::websocket("refused"), std::nullopt,
       "Failed to start WS stream: " + Error::websocket("refused").display()},
      {"request", std::nullopt, Error::http("down"),
       "POST failed: " + Error::http("down").display()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    script.start_error = c.start_error;
    script.request_error = c.request_error;
    const ProbeRun run = run_probe({}, std::move(script));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    ASSERT_FALSE(run.err_lines.empty());
    EXPECT_EQ(run.err_lines.back(), c.last_line);
  }
}

}  // namespace
}  // namespace vexmoor::cli
