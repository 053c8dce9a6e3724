// The session supervisor against scripted connects and streams: the order of
// what it yields, drops, stale streams, refusals, back-off and stopping.
#include "vexmoor/supervisor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "vexmoor/testsupport/fake_broker.hpp"

namespace vexmoor {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: the machine is shared and loaded; nothing here is timed.
constexpr auto kPatience = 30s;

using testsupport::FakeBrokerHandle;
using StreamEnd = testsupport::FakeStreamEnd;

// A handle of `broker` with the interval that decides when a silent stream
// counts as dead.
std::shared_ptr<FakeBrokerHandle> fake_handle(const std::string& broker) {
  // A fresh handle for one session. Keeping the handles separate lets a test check calls such as
  // "disconnect" session by session.
  auto handle = std::make_shared<FakeBrokerHandle>();
  handle->name = broker;
  // Any name other than exactly "ibkr" gets the DXtrade read time-out, so a test about IBKR has to
  // pass that name to its ScriptedBroker as well as set the broker type in its Config.
  handle->offered.quiet_interval = broker == "ibkr" ? kIbkrPollInterval : kDxTradeReadTimeout;
  return handle;
}

// The symbols of each quote subscription the handle was asked for.
std::vector<std::vector<std::string>> subscriptions(const FakeBrokerHandle& handle) {
  // The result keeps one inner list per call, in call order, so a test can tell one call with two
  // symbols from two calls with one symbol.
  std::vector<std::vector<std::string>> lists;
  for (const auto& call : handle.calls_to("subscribe_quotes")) lists.push_back(call.args);
  return lists;
}

// A session's stream: its events, played on a producer thread, and how it
// ends; a held stream ends when asked to stop or dropped by the test.
struct StreamScript {
  std::vector<BrokerEvent> events;
  // The default leaves the stream open, so a script that says nothing about its end causes no
  // reconnect by itself.
  StreamEnd end = StreamEnd::HoldUntilStopped;
};

// One successful connect. The account id comes back in the collected text as "state A1", which is
// how a test tells which session it is looking at.
struct SessionScript {
  std::string account_id = "A1";
  StreamScript stream;
};

using ConnectOutcome = std::variant<SessionScript, Error>;

// Answers each connect with the next outcome; once the script is used up,
// with a session whose stream stays open.
class ScriptedBroker {
 public:
  // The outcomes are copied into a deque because connect() takes them from the front. The broker
  // name serves fake_handle() alone; the supervisor learns its broker type from the Config.
  ScriptedBroker(std::vector<ConnectOutcome> outcomes, std::string broker = "dxtrade")
      : outcomes_(outcomes.begin(), outcomes.end()), broker_(std::move(broker)) {}

  // The returned function holds a plain pointer to this object, so the ScriptedBroker must outlive
  // the supervisor. The tests get this by declaring the broker first, since locals are destroyed
  // in reverse order.
  SessionSupervisor::Connect connector() {
    return [this](const Config&) { return connect(); };
  }

  // Translates the script type of these tests into the one the shared fake streamer plays. It
  // takes the script by value so the events can be moved rather than copied.
  static testsupport::FakeStreamScript fake_stream(StreamScript script) {
    testsupport::FakeStreamScript played;
    played.events = std::move(script.events);
    played.end = script.end;
    return played;
  }

  // Runs on a thread of the supervisor while the test thread calls connects(), handle() and
  // drop_stream(), so the shared members are touched under mutex_.
  Result<BrokerSession> connect() {
    // This default is what remains once the script is empty: account "A1" and a held stream. A
    // supervisor that reconnects after the scripted part therefore settles instead of looping.
    ConnectOutcome outcome = SessionScript{};
    {
      std::lock_guard lock(mutex_);
      // Counted before the outcome is known, so refused connects count too. A script of one
      // session, two errors and one session gives 4.
      ++connects_;
      if (!outcomes_.empty()) {
        outcome = std::move(outcomes_.front());
        outcomes_.pop_front();
      }
    }
    // An error leaves before a handle is recorded. The indexes of handle() and drop_stream()
    // therefore number the successful sessions, not the connects.
    if (auto* error = std::get_if<Error>(&outcome)) return *error;
    auto& script = std::get<SessionScript>(outcome);
    Account account;
    account.id = script.account_id;
    AppState state;
    // The account goes in both as the list and as the current one; the current one is what
    // describe() prints after "state".
    state.apply(event::Accounts{{account}, account});
    auto handle = fake_handle(broker_);
    auto control = std::make_shared<testsupport::FakeStreamControl>();
    {
      // Handle and control are added under one lock, so the same index names the same session in
      // both vectors whenever the test thread looks.
      std::lock_guard lock(mutex_);
      handles_.push_back(handle);
      controls_.push_back(control);
    }
    return BrokerSession{std::move(state), handle,
                         std::make_unique<testsupport::FakeStreamer>(
                             fake_stream(std::move(script.stream)), control)};
  }

  // Ends the held stream of the index-th session, as a broker closing it.
  void drop_stream(std::size_t index) {
    // The control is copied out and released after the lock is gone, so mutex_ is not held while
    // the stream ends and the supervisor possibly calls connect() again.
    std::shared_ptr<testsupport::FakeStreamControl> control;
    {
      std::lock_guard lock(mutex_);
      // at() throws for a session that has not been made yet, so a test first waits for an item
      // that proves the session exists.
      control = controls_.at(index);
    }
    control->release();
  }

  int connects() const {
    std::lock_guard lock(mutex_);
    return connects_;
  }
  // Gives null for a session that does not exist yet. Tests that dereference the result directly
  // have already collected an item of that session.
  std::shared_ptr<FakeBrokerHandle> handle(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return index < handles_.size() ? handles_[index] : nullptr;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<ConnectOutcome> outcomes_;
  std::string broker_;
  // Tries, including the failed ones; it can be larger than handles_.size().
  int connects_ = 0;
  std::vector<std::shared_ptr<FakeBrokerHandle>> handles_;
  std::vector<std::shared_ptr<testsupport::FakeStreamControl>> controls_;
};

// Turns an item into one line of text so that a whole run can be compared as a list of strings,
// and a mismatch shows the sequence in the test output.
std::string describe(const SupervisorItem& item) {
  // One overload per kind of item. std::visit needs a match for each alternative, so a new kind of
  // item without an overload here stops the build.
  struct {
    std::string operator()(const FreshState& fresh) const {
      return "state " + fresh.state.current_account_id().value_or("-");
    }
    std::string operator()(const BrokerEvent& event) const {
      if (const auto* quote = std::get_if<event::Quote>(&event))
        return "quote " + quote->quote.symbol;
      if (std::holds_alternative<event::Heartbeat>(event)) return "heartbeat";
      if (const auto* notice = std::get_if<event::Notice>(&event)) {
        return fmt::format("notice {} {}", notice->code, notice->text);
      }
      // Events without a text of their own show their position in the variant, so an unexpected
      // one still appears in a comparison instead of being lost.
      return fmt::format("event {}", event.index());
    }
    std::string operator()(const ConnectionState& state) const {
      using Kind = ConnectionState::Kind;
      switch (state.kind) {
        case Kind::Connecting:
          return fmt::format("Connecting #{}", state.attempt);
        case Kind::Connected:
          return "Connected";
        case Kind::Disconnected:
          return "Disconnected: " + state.reason;
        case Kind::Reconnecting:
          // The reason is added only when there is one. The wait after a dropped stream has none,
          // while the wait after a failed connect ends in " after " and the error.
          return fmt::format("Reconnecting in {}ms #{}{}", state.delay.count(), state.attempt,
                             state.reason.empty() ? "" : " after " + state.reason);
        case Kind::Reconnected:
          return "Reconnected";
        case Kind::BrokerConnectionLost:
          return fmt::format("BrokerConnectionLost {} {}", state.code, state.reason);
        case Kind::BrokerConnectionRestored:
          return fmt::format("BrokerConnectionRestored {} {}", state.code, state.reason);
        case Kind::BrokerConnectionRestoredDataLost:
          return fmt::format("BrokerConnectionRestoredDataLost {} {}", state.code, state.reason);
      }
      // Reached only by a value outside the cases above; the function still has to return
      // something.
      return "?";
    }
    std::string operator()(const SessionEnded& ended) const {
      return "ended: " + ended.error.display();
    }
  } visitor;
  return std::visit(visitor, item);
}

// What the supervisor yields until `last` (a prefix of an item's text), the
// end of its channel, or the patience runs out.
std::vector<std::string> collect_until(SessionSupervisor& supervisor, const std::string& last) {
  std::vector<std::string> seen;
  // One deadline covers the whole sequence and is not renewed per item.
  const auto deadline = Clock::now() + kPatience;
  for (;;) {
    auto item = supervisor.items().recv_until(deadline);
    if (item.status != RecvStatus::Ok) {
      // The marker separates a time-out from a closed channel. Without it, a supervisor that hangs
      // after the right items would pass a test that expects the channel to end.
      if (item.status == RecvStatus::Timeout) seen.push_back("(timed out)");
      return seen;
    }
    seen.push_back(describe(*item.value));
    // rfind with position 0 is a prefix test, so "Connected" does not stop at "Disconnected: ...".
    // An empty `last` would be a prefix of anything, hence the check; it means reading to the end
    // of the channel.
    if (!last.empty() && seen.back().rfind(last, 0) == 0) return seen;
  }
}

SupervisorSettings quick_settings() {
  SupervisorSettings settings;
  settings.first_delay = 1ms;
  // Doubling from 1 ms gives 1, 2, 4, 8, 16 and then 32, which this limit cuts to 30. The capped
  // step is therefore visible as a value of its own.
  settings.max_delay = 30ms;
  return settings;
}

// Only the broker type is set, because the scripted connect ignores the Config it is given.
Config config_for(BrokerType broker) {
  Config config;
  config.broker.broker_type = broker;
  return config;
}

// The bid is a filler: describe() prints just the symbol of a quote.
BrokerEvent quote(const std::string& symbol) {
  PriceQuote q;
  q.symbol = symbol;
  q.bid = 1.0;
  return event::Quote{q};
}

// The first stream ends by itself and the second is held. The wait and the connect after the drop
// both carry #1: the numbering starts again once a session has been up.
TEST(SessionSupervisor, YieldsStateEventsAndAReconnectAfterTheStreamEnds) {
  ScriptedBroker broker({SessionScript{"A1", {{quote("EUR/USD")}, StreamEnd::Drop}},
                         SessionScript{"A2", {{quote("GBP/USD")}, StreamEnd::HoldUntilStopped}}});
  SessionSupervisor supervisor(config_for(BrokerType::DxTrade), broker.connector(),
                               quick_settings());
  supervisor.start();

  // Waiting for the second session's quote makes sure that session is live before its handle is
  // compared below.
  EXPECT_EQ(
      collect_until(supervisor, "quote GBP/USD"),
      (std::vector<std::string>{"Connecting #1", "Connected", "state A1", "quote EUR/USD",
                                "Disconnected: the stream ended", "Reconnecting in 1ms #1",
                                "Connecting #1", "Reconnected", "state A2", "quote GBP/USD"}));
  EXPECT_EQ(supervisor.handle(), broker.handle(1));
  // Exactly one disconnect: the old session is released when it is left, and is not released again
  // by the later stop().
  EXPECT_EQ(broker.handle(0)->count("disconnect"), 1u);

  supervisor.stop();
  EXPECT_EQ(supervisor.handle(), nullptr);
  EXPECT_EQ(broker.handle(1)->count("disconnect"), 1u);
  // The channel has ended and holds nothing more, so a requested stop yields no "Disconnected". A
  // channel left open would show up here as "(timed out)".
  EXPECT_EQ(collect_until(supervisor, ""), std::vector<std::string>{});
  EXPECT_EQ(broker.connects(), 2);
}

// Both streams are held open by the script, so it is the supervisor's own judgement that ends
// them, by counting heartbeats or by the time since the last event.
TEST(SessionSupervisor, StaleStreamsCountAsDropped) {
  struct Case {
    const char* name;
    // In the first case the quote breaks a run of two heartbeats, and the three after it make the
    // run that counts as a drop.
    std::vector<BrokerEvent> events;
    std::string disconnected;
  };
  const std::vector<Case> cases = {
      {"three heartbeats in a row",
       {event::Heartbeat{}, event::Heartbeat{}, quote("X"), event::Heartbeat{}, event::Heartbeat{},
        event::Heartbeat{}},
       "Disconnected: no data for 3 read time-outs"},
      {"silence", {quote("X")}, "Disconnected: nothing received for 0.3 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedBroker broker({SessionScript{"A1", {c.events, StreamEnd::HoldUntilStopped}}});
    SupervisorSettings settings = quick_settings();
    // Kept short so the silent case comes quickly. The reason text gives it in seconds: 300 ms
    // reads as 0.3 s.
    settings.silence_limit = 300ms;
    SessionSupervisor supervisor(config_for(BrokerType::DxTrade), broker.connector(), settings);
    supervisor.start();
    const auto seen = collect_until(supervisor, "Disconnected");
    EXPECT_EQ(seen.back(), c.disconnected);
    // The stale stream was told to stop and its thread joined before going on.
    EXPECT_EQ(collect_until(supervisor, "Reconnected").back(), "Reconnected");
    // The script had one session, so the reconnect above got the default one. Index 0 is still the
    // stale session, released once.
    EXPECT_EQ(broker.handle(0)->count("disconnect"), 1u);
  }
}

// Each error is tried at two moments: as the answer to a reconnect after a good session, and as
// the answer to the first connect.
TEST(SessionSupervisor, ARefusalEndsTheSessionWithoutRetrying) {
  struct Case {
    const char* name;
    BrokerType broker;
    Error error;
  };
  const std::vector<Case> cases = {
      {"login", BrokerType::DxTrade, Error::login("Login failed: {\"successful\": false}")},
      {"live guard", BrokerType::DxTrade, Error::live_account_guard("1001", false)},
      {"configuration", BrokerType::DxTrade,
       Error::config("Failed to load password from keyring: gone")},
      {"live guard, IBKR", BrokerType::Ibkr, Error::live_account_guard("U1234567", false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedBroker broker({SessionScript{"A1", {{}, StreamEnd::Drop}}, c.error});
    SessionSupervisor supervisor(config_for(c.broker), broker.connector(), quick_settings());
    supervisor.start();
    // Reading to the end of the channel proves that the supervisor closed it after the error. If
    // it had gone on to wait and retry, more lines would follow.
    EXPECT_EQ(collect_until(supervisor, ""),
              (std::vector<std::string>{"Connecting #1", "Connected", "state A1",
                                        "Disconnected: the stream ended", "Reconnecting in 1ms #1",
                                        "Connecting #1", "ended: " + c.error.display()}));
    // The good connect and the refused one. A third would have been answered with the default
    // session, so a retry could not go unnoticed.
    EXPECT_EQ(broker.connects(), 2);

    // The same refusal on the first connect ends at once.
    ScriptedBroker first({c.error});
    SessionSupervisor refused(config_for(c.broker), first.connector(), quick_settings());
    refused.start();
    EXPECT_EQ(collect_until(refused, ""),
              (std::vector<std::string>{"Connecting #1", "ended: " + c.error.display()}));
  }
}

// Seven waits come out of one drop and six refused connects: the first wait follows the drop and
// each refusal brings one more, until the eighth connect succeeds.
TEST(SessionSupervisor, FailuresOfAReconnectAreRetriedWithDoublingBackOff) {
  const Error refused = Error::websocket("Connection refused");
  ScriptedBroker broker({SessionScript{"A1", {{}, StreamEnd::Drop}}, refused, refused, refused,
                         refused, refused, refused, SessionScript{"A2", {}}});
  SessionSupervisor supervisor(config_for(BrokerType::DxTrade), broker.connector(),
                               quick_settings());
  supervisor.start();
  std::vector<std::string> waits;
  for (const std::string& seen : collect_until(supervisor, "Reconnected")) {
    // Only the waits are kept; the "Connecting" lines between them are not what this test is
    // about.
    if (seen.rfind("Reconnecting", 0) == 0) waits.push_back(seen);
  }
  // The first wait lacks this suffix because it follows the ended stream, whose reason was already
  // given by the "Disconnected" item.
  const std::string after = " after WebSocket error: Connection refused";
  EXPECT_EQ(waits, (std::vector<std::string>{
                       "Reconnecting in 1ms #1", "Reconnecting in 2ms #2" + after,
                       "Reconnecting in 4ms #3" + after, "Reconnecting in 8ms #4" + after,
                       "Reconnecting in 16ms #5" + after, "Reconnecting in 30ms #6" + after,
                       "Reconnecting in 30ms #7" + after}));
}

// A refused connection is retried during a reconnect but ends the session on the first connect,
// unless retry_first_connect is set.
TEST(SessionSupervisor, TheFirstConnectFailingEndsUnlessRetryingIsAsked) {
  const Error refused = Error::websocket("Connection refused");
  ScriptedBroker once({refused});
  SessionSupervisor supervisor(config_for(BrokerType::DxTrade), once.connector(), quick_settings());
  supervisor.start();
  EXPECT_EQ(
      collect_until(supervisor, ""),
      (std::vector<std::string>{"Connecting #1", "ended: WebSocket error: Connection refused"}));

  ScriptedBroker retried({refused, SessionScript{"A1", {}}});
  SupervisorSettings settings = quick_settings();
  // The failed first connect counts as attempt 1, so the wait and the next try are #2, though the
  // wait is still the first delay. Success then reads "Connected" and not "Reconnected", because
  // no session came before.
  settings.retry_first_connect = true;
  SessionSupervisor patient(config_for(BrokerType::DxTrade), retried.connector(), settings);
  patient.start();
  EXPECT_EQ(collect_until(patient, "state"),
            (std::vector<std::string>{
                "Connecting #1", "Reconnecting in 1ms #2 after WebSocket error: Connection refused",
                "Connecting #2", "Connected", "state A1"}));
}

// The IBKR connect moves on to the next client ids itself; a 326 it still
// fails with ends the session at once, unless more tries are set.
TEST(SessionSupervisor, TwsClientIdInUseEndsTheSessionUnlessMoreTriesAreSet) {
  // As the IBKR adapter reports them: the gateway's code, and a gateway
  // that cannot be reached.
  const Error in_use =
      Error::config(
          "Failed to connect to TWS/Gateway at 127.0.0.1:4002 (client_id=2001): TWS error 326: "
          "Unable to connect as the client id is already in use. Retry with a unique client id.")
          .with_code(ErrorCode::Refused)
          .with_broker_code(kClientIdInUseCode);
  const Error gateway_down =
      Error::config(
          "Failed to connect to TWS/Gateway at 127.0.0.1:4002 (client_id=2002): Connection refused")
          .with_code(ErrorCode::Unavailable);

  // The session behind the error is bait: a supervisor that retried would reach it and connects()
  // would be 2.
  ScriptedBroker once({in_use, SessionScript{"DU1", {}}}, "ibkr");
  SessionSupervisor ends(config_for(BrokerType::Ibkr), once.connector(), quick_settings());
  ends.start();
  EXPECT_EQ(collect_until(ends, "").back(), "ended: " + in_use.display());
  EXPECT_EQ(once.connects(), 1);

  SupervisorSettings three_tries = quick_settings();
  // The limit counts the failing tries themselves. With 3, two failures are followed by a third
  // connect, and a third failure ends the session. It applies to the first connect although
  // retry_first_connect is not set.
  three_tries.client_id_in_use_tries = 3;
  ScriptedBroker twice({in_use, in_use, SessionScript{"DU1", {}}}, "ibkr");
  SessionSupervisor recovers(config_for(BrokerType::Ibkr), twice.connector(), three_tries);
  recovers.start();
  EXPECT_EQ(collect_until(recovers, "Connected").back(), "Connected");
  EXPECT_EQ(twice.connects(), 3);

  // The third failure uses up the limit, so the session behind it is never asked for.
  ScriptedBroker always({in_use, in_use, in_use, SessionScript{"DU1", {}}}, "ibkr");
  SessionSupervisor gives_up(config_for(BrokerType::Ibkr), always.connector(), three_tries);
  gives_up.start();
  EXPECT_EQ(collect_until(gives_up, "").back(), "ended: " + in_use.display());
  EXPECT_EQ(always.connects(), 3);

  // A gateway that is down while reconnecting is waited for, whatever kind
  // of error the adapter reports it as.
  ScriptedBroker restart({SessionScript{"DU1", {{}, StreamEnd::Drop}}, gateway_down, gateway_down,
                          SessionScript{"DU1", {}}},
                         "ibkr");
  SessionSupervisor waits(config_for(BrokerType::Ibkr), restart.connector(), quick_settings());
  waits.start();
  EXPECT_EQ(collect_until(waits, "Reconnected").back(), "Reconnected");
  // One good connect, two that find the gateway down, and the one that succeeds.
  EXPECT_EQ(restart.connects(), 4);
}

// Checks the decision by itself, without a supervisor or threads. The kind of an error is not
// enough: config errors appear on both sides and are separated by their code.
TEST(SessionSupervisor, RefusalRules) {
  struct Case {
    Error error;
    // How many client-id failures there have been, the present one included; 0 for errors of other
    // kinds.
    int in_use_count;
    bool refusal;
  };
  // As the adapters report them.
  const Error in_use = Error::config("Failed to connect (client_id=7): TWS error 326: in use")
                           .with_code(ErrorCode::Refused)
                           .with_broker_code(kClientIdInUseCode);
  // Among the HTTP statuses, 401 and 403 are refusals, while 404, 502 and 504 are worth another
  // try.
  const std::vector<Case> cases = {
      {Error::login("bad password"), 0, true},
      {Error::live_account_guard("U1", false), 0, true},
      {Error::config("Failed to load username from keyring"), 0, true},
      {Error::config("Failed to connect: Connection refused").with_code(ErrorCode::Unavailable), 0,
       false},
      {Error::config("No managed accounts returned by TWS").with_code(ErrorCode::Unavailable), 0,
       false},
      {in_use, 1, true},
      {Error::http_status(502, "http://127.0.0.1/api/auth/login", ""), 0, false},
      {Error::http_status(504, "http://127.0.0.1/", ""), 0, false},
      {Error::http_status(401, "http://127.0.0.1/", "<html>"), 0, true},
      {Error::http_status(403, "http://127.0.0.1/api/auth/login", "{}"), 0, true},
      {Error::http_status(404, "http://127.0.0.1/", ""), 0, false},
      {Error::http("Timeout was reached").with_code(ErrorCode::TimedOut), 0, false},
      {Error::websocket("Connection refused"), 0, false},
      {Error::io("Failed to read JSON: x"), 0, false},
  };
  for (const Case& c : cases) {
    // The limit is left at its default here, under which a single client-id failure already counts
    // as a refusal.
    EXPECT_EQ(is_refusal(c.error, c.in_use_count), c.refusal) << c.error.display();
  }
  // The two sides of a limit of 3: the second failure may be retried, the third may not.
  EXPECT_FALSE(is_refusal(in_use, 2, 3));
  EXPECT_TRUE(is_refusal(in_use, 3, 3));
}

TEST(SessionSupervisor, StopsDuringBackOffWithoutWaitingItOut) {
  ScriptedBroker broker({SessionScript{"A1", {{}, StreamEnd::Drop}}});
  SupervisorSettings settings;
  // One hour, which the item below shows as 3600000ms, so the test can finish only if stop() cuts
  // the wait short.
  settings.first_delay = std::chrono::hours(1);
  SessionSupervisor supervisor(config_for(BrokerType::DxTrade), broker.connector(), settings);
  supervisor.start();
  EXPECT_EQ(collect_until(supervisor, "Reconnecting").back(), "Reconnecting in 3600000ms #1");
  supervisor.stop();  // would hang for the hour otherwise
  // The interrupted wait is followed neither by another connect nor by a closing item; the channel
  // just ends.
  EXPECT_EQ(collect_until(supervisor, ""), std::vector<std::string>{});
  EXPECT_EQ(broker.connects(), 1);
}

// The connect blocks until the test lets it go, which puts stop() in the middle of a connect. The
// flags and the broker are declared before the supervisor because its connect function refers to
// them.
TEST(SessionSupervisor, StopWaitsForAConnectInProgressAndReleasesItsSession) {
  std::mutex mutex;
  std::condition_variable cv;
  bool entered = false;
  bool release = false;
  ScriptedBroker broker({});
  SessionSupervisor supervisor(
      config_for(BrokerType::DxTrade),
      [&](const Config&) {
        std::unique_lock lock(mutex);
        entered = true;
        cv.notify_all();
        // Waiting gives up the lock, so the test thread can see `entered` and set `release`. The
        // condition also covers a notification that comes before the wait.
        cv.wait(lock, [&] { return release; });
        return broker.connect();
      },
      quick_settings());
  supervisor.start();
  {
    std::unique_lock lock(mutex);
    // Without this, stop() might run before the connect had begun, and the test would check a
    // different case.
    cv.wait(lock, [&] { return entered; });
  }
  // stop() needs a thread of its own: it waits for the connect, and the connect waits for this
  // thread to set `release`.
  std::thread stopper([&] { supervisor.stop(); });
  std::this_thread::sleep_for(50ms);  // lets stop() begin waiting; the outcome holds either way
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  stopper.join();
  // The connect succeeded, yet no "Connected" or state follows, because the stop came first. The
  // unannounced session is still disconnected, once.
  EXPECT_EQ(collect_until(supervisor, ""), std::vector<std::string>{"Connecting #1"});
  EXPECT_EQ(broker.handle(0)->count("disconnect"), 1u);
}

TEST(SessionSupervisor, WatchedQuotesAreSentToEverySession) {
  ScriptedBroker broker({SessionScript{"A1", {{quote("EUR/USD")}, StreamEnd::HoldUntilStopped}},
                         SessionScript{"A2", {}}});
  SessionSupervisor supervisor(config_for(BrokerType::DxTrade), broker.connector(),
                               quick_settings());
  // Subscribing before start() succeeds without a session: the symbols are remembered. The
  // repeated one is kept once, as the first list sent to session 0 shows.
  ASSERT_TRUE(supervisor.subscribe_quotes({"EUR/USD", "EUR/USD"}).ok());
  EXPECT_EQ(supervisor.handle(), nullptr);
  supervisor.start();
  // Once this quote has arrived, the first session is live and the next subscription goes to its
  // handle.
  collect_until(supervisor, "quote EUR/USD");

  ASSERT_TRUE(supervisor.subscribe_quotes({"GBP/USD", "EUR/USD"}).ok());
  using Lists = std::vector<std::vector<std::string>>;
  // The live session is sent just the symbol that is new to it; EUR/USD was already subscribed and
  // is not asked for again.
  EXPECT_EQ(subscriptions(*broker.handle(0)), (Lists{{"EUR/USD"}, {"GBP/USD"}}));

  broker.drop_stream(0);
  collect_until(supervisor, "Reconnected");
  // A new session knows nothing of the earlier subscriptions, so it gets the whole watched set in
  // one call, in the order the symbols were first asked for.
  EXPECT_EQ(subscriptions(*broker.handle(1)), (Lists{{"EUR/USD", "GBP/USD"}}));
}

TEST(SessionSupervisor, TheBrokersOwnConnectivityIsAStateChangeBesideItsNotice) {
  const auto notice = [](event::Notice::Kind kind, int code, const char* text) {
    // Kind and code are set separately, so the rows below decide both what a notice means and
    // which number it carries.
    event::Notice n;
    n.kind = kind;
    n.code = code;
    n.text = text;
    return BrokerEvent{n};
  };
  using Kind = event::Notice::Kind;
  ScriptedBroker broker(
      {SessionScript{
          "DU1",
          {{notice(Kind::ConnectionLost, 1100, "Connectivity between IB and TWS has been lost."),
            notice(Kind::Info, 2104, "Market data farm connection is OK:usfarm"),
            notice(Kind::ConnectionRestored, 1102, "Connectivity restored - data maintained.")},
           StreamEnd::HoldUntilStopped}}},
      "ibkr");
  SessionSupervisor supervisor(config_for(BrokerType::Ibkr), broker.connector(), quick_settings());
  supervisor.start();
  // A connectivity notice comes out twice: first as the notice itself, then as a connection state
  // with the same code and text. The Info notice between them changes no state and comes out once.
  EXPECT_EQ(collect_until(supervisor, "BrokerConnectionRestored"),
            (std::vector<std::string>{
                "Connecting #1", "Connected", "state DU1",
                "notice 1100 Connectivity between IB and TWS has been lost.",
                "BrokerConnectionLost 1100 Connectivity between IB and TWS has been lost.",
                "notice 2104 Market data farm connection is OK:usfarm",
                "notice 1102 Connectivity restored - data maintained.",
                "BrokerConnectionRestored 1102 Connectivity restored - data maintained."}));
}

// With a consumer as slow as it happens to be, whatever quotes waited and
// were replaced: every order event arrives, in order, and each symbol's
// quotes arrive in the order sent, ending with the newest.
TEST(SessionSupervisor, NothingButQuotesReplacedWhileWaitingIsDropped) {
  // Every 100th event is an order, which makes 200 orders among 19800 quotes.
  constexpr int kEvents = 20000;
  constexpr std::size_t kSymbols = 5;
  StreamScript stream;
  std::vector<std::string> orders_sent;
  // Starts below any bid sent, so the first quote of a symbol passes the rising check further
  // down, where `newest` starts the same way.
  std::vector<double> last_sent(kSymbols, -1.0);
  for (int i = 0; i < kEvents; ++i) {
    if (i % 100 == 0) {
      Order order;
      order.order_id = std::to_string(i);
      stream.events.emplace_back(event::Orders{"A1", {order}});
      orders_sent.push_back(*order.order_id);
      continue;
    }
    const std::size_t symbol = static_cast<std::size_t>(i) % kSymbols;
    PriceQuote q;
    q.symbol = fmt::format("S{}", symbol);
    // The bid is the event's number and so rises within a symbol. The last five events leave 19995
    // to 19999 as the final bids of S0 to S4.
    q.bid = i;
    stream.events.emplace_back(event::Quote{q});
    last_sent[symbol] = i;
  }
  // A notice is not replaced while it waits, so it marks the end: everything sent before it has
  // been received or replaced by then.
  event::Notice end;
  end.text = "end";
  stream.events.emplace_back(end);
  ScriptedBroker broker({SessionScript{"A1", std::move(stream)}});
  SessionSupervisor supervisor(config_for(BrokerType::DxTrade), broker.connector(),
                               quick_settings());
  supervisor.start();

  std::vector<std::string> orders_seen;
  std::vector<double> newest(kSymbols, -1.0);
  for (;;) {
    // The deadline is renewed for each item here, unlike in collect_until(), as thousands of items
    // may come.
    auto received = supervisor.items().recv_until(Clock::now() + kPatience);
    ASSERT_EQ(received.status, RecvStatus::Ok);
    const auto* event = std::get_if<BrokerEvent>(&*received.value);
    // Connection states and the fresh state also come through this channel and are not counted.
    if (event == nullptr) continue;
    if (std::holds_alternative<event::Notice>(*event)) break;
    if (const auto* orders = std::get_if<event::Orders>(event)) {
      orders_seen.push_back(*orders->orders.at(0).order_id);
      continue;
    }
    const PriceQuote& q = std::get<event::Quote>(*event).quote;
    const auto symbol = static_cast<std::size_t>(std::stoi(q.symbol.substr(1)));
    // Strictly greater: gaps are allowed, since a waiting quote may be replaced, but a repeated or
    // older quote fails.
    ASSERT_GT(*q.bid, newest.at(symbol)) << q.symbol;
    newest[symbol] = *q.bid;
  }
  EXPECT_EQ(orders_seen, orders_sent);
  // The newest quote of each symbol must have got through, however many before it were replaced.
  EXPECT_EQ(newest, last_sent);
}

}  // namespace
}  // namespace vexmoor
