// Every front end's words for the connection and for times, from the one
// module that makes them: watch's lines and status row, the trading
// screen's header and log.
#include "status_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vexmoor::cli {
namespace {

using Kind = ConnectionState::Kind;
using namespace std::chrono_literals;

// The defaults stand for a state without a reason and without a broker code; the texts leave out
// the code's brackets when it is 0.
ConnectionState change(Kind kind, std::string reason = {}, int code = 0) {
  ConnectionState state;
  state.kind = kind;
  state.reason = std::move(reason);
  state.code = code;
  return state;
}

// Reconnecting is the one kind here that carries a delay, which the texts show through
// seconds_text.
ConnectionState waiting(std::chrono::milliseconds delay, int attempt, std::string reason) {
  ConnectionState state = change(Kind::Reconnecting, std::move(reason));
  state.delay = delay;
  state.attempt = attempt;
  return state;
}

TEST(StatusText, Times) {
  // Decimals appear only as far as they are needed: 2000 ms has none, 1250 ms has two.
  EXPECT_EQ(seconds_text(2000ms), "2 s");
  EXPECT_EQ(seconds_text(500ms), "0.5 s");
  EXPECT_EQ(seconds_text(1250ms), "1.25 s");
  // Each pair sits on an edge. Ages are cut to the whole unit, so 59'999 ms is still 59 s, and a
  // negative age, as from two clocks that disagree, counts as 0.
  const std::pair<std::int64_t, std::string> ages[] = {
      {-5, "0 s"}, {59'999, "59 s"}, {60'000, "1 min"}, {3'599'999, "59 min"}, {3'600'000, "1 h"}};
  for (const auto& [ms, text] : ages) EXPECT_EQ(age_text(ms), text) << ms;
  // A quote's age changes units later than age_text does: seconds run up to 119, and minutes go on
  // at 120 where the other would say hours.
  const std::pair<std::int64_t, std::string> quote_ages[] = {
      {12'000, "12 s"}, {119'999, "119 s"}, {120'000, "2 min"}, {7'200'000, "120 min"}};
  for (const auto& [ms, text] : quote_ages) EXPECT_EQ(quote_age_text(ms), text) << ms;
  // The hour depends on the machine's time zone, so only the shape is checked: eight characters
  // with a colon after the first two.
  const std::optional<std::string> clock = local_clock_text(0);
  ASSERT_TRUE(clock);
  EXPECT_EQ(clock->size(), 8u);
  EXPECT_EQ((*clock)[2], ':');
}

struct Words {
  ConnectionState state;
  // An empty string here or in `progress` means that nothing is printed on that stream, and an
  // empty `screen_log` that the log gets no entry.
  std::string line;        // watch on standard output
  std::string progress;    // watch on standard error
  ToneText watch_status;   // watch's status row
  ToneText screen_header;  // the trading screen's header
  std::optional<ToneText> screen_log;
};

TEST(StatusText, EachFrontEndKeepsItsWordsForOurConnection) {
  // The header numbers an attempt only from the second on, so both are needed.
  ConnectionState second = change(Kind::Connecting);
  second.attempt = 2;
  ConnectionState first = change(Kind::Connecting);
  first.attempt = 1;
  // A retry goes to standard error and leaves the output line empty, while a disconnect does the
  // reverse. Without a reason, watch keeps its "Disconnected: " with nothing after it, but the
  // screen's log drops the colon.
  const Words cases[] = {
      {first,
       "",
       "",
       {"Connecting to wss://dx.example...", Tone::Warning},
       {"Connecting", Tone::Warning},
       std::nullopt},
      {second,
       "",
       "",
       {"Connecting to wss://dx.example...", Tone::Warning},
       {"Connecting (attempt 2)", Tone::Warning},
       std::nullopt},
      {change(Kind::Connected),
       "",
       "",
       {"Connected", Tone::Good},
       {"Connected", Tone::Good},
       ToneText{"Connected (dxtrade)", Tone::Good}},
      {change(Kind::Reconnected),
       "Reconnected",
       "",
       {"Connected", Tone::Good},
       {"Reconnected", Tone::Good},
       ToneText{"Reconnected", Tone::Good}},
      {change(Kind::Disconnected, "the stream ended"),
       "Disconnected: the stream ended",
       "",
       {"Disconnected: the stream ended", Tone::Error},
       {"Disconnected", Tone::Error},
       ToneText{"Disconnected: the stream ended", Tone::Error}},
      {change(Kind::Disconnected),
       "Disconnected: ",
       "",
       {"Disconnected: ", Tone::Error},
       {"Disconnected", Tone::Error},
       ToneText{"Disconnected", Tone::Error}},
      {waiting(2000ms, 3, "WebSocket error: refused"),
       "",
       "Reconnecting in 2 s (attempt 3): WebSocket error: refused",
       {"Disconnected, reconnecting in 2 s (attempt 3): WebSocket error: refused", Tone::Error},
       {"Disconnected, reconnecting in 2 s (attempt 3)", Tone::Error},
       ToneText{"Reconnecting in 2 s (attempt 3): WebSocket error: refused", Tone::Plain}},
      {waiting(500ms, 1, ""),
       "",
       "Reconnecting in 0.5 s (attempt 1)",
       {"Disconnected, reconnecting in 0.5 s (attempt 1)", Tone::Error},
       {"Disconnected, reconnecting in 0.5 s (attempt 1)", Tone::Error},
       ToneText{"Reconnecting in 0.5 s (attempt 1)", Tone::Plain}},
  };
  for (const Words& c : cases) {
    // The header's text labels a failure; two rows can share one, as the Connected and
    // Disconnected kinds show in part, so the compared values tell them apart.
    const std::string name = c.screen_header.text;
    EXPECT_FALSE(is_broker_connectivity(c.state)) << name;
    EXPECT_EQ(connection_line(c.state), c.line) << name;
    EXPECT_EQ(progress_line(c.state), c.progress) << name;
    EXPECT_EQ(watch_connection_text(c.state, "wss://dx.example"), c.watch_status) << name;
    EXPECT_EQ(screen_connection_text(c.state, false), c.screen_header) << name;
    EXPECT_EQ(screen_log_text(c.state, "dxtrade"), c.screen_log) << name;
  }
  // No state at all means that no change has arrived yet.
  EXPECT_EQ(screen_connection_text(std::nullopt, false), (ToneText{"Starting", Tone::Warning}));
  // The second argument outranks the state: a session that has ended says so even while the last
  // known state is Connected.
  EXPECT_EQ(screen_connection_text(change(Kind::Connected), true),
            (ToneText{"Session ended", Tone::Error}));
  // Server texts reach the watch's terminal without control characters.
  EXPECT_EQ(connection_line(change(Kind::Disconnected, "a\x1b[2J")),
            "Disconnected: a\xEF\xBF\xBD[2J");
}

// These states concern the broker's own link and not ours, so they have their own functions for
// watch and for the header; only the log's function serves both.
TEST(StatusText, EachFrontEndKeepsItsWordsForTheBrokersConnectivity) {
  const struct {
    ConnectionState state;
    ToneText watch_status;
    ToneText screen_header;
    ToneText screen_log;
  } cases[] = {
      {change(Kind::BrokerConnectionLost, "Connectivity lost.", 1100),
       {"Broker connectivity lost (1100)", Tone::Warning},
       {"broker connectivity lost (1100)", Tone::Error},
       {"The broker lost its connectivity (1100): Connectivity lost.", Tone::Error}},
      {change(Kind::BrokerConnectionRestored, "Restored.", 1102),
       {"Broker connectivity restored (1102)", Tone::Good},
       {"broker connectivity back (1102)", Tone::Warning},
       {"The broker's connectivity is back (1102): Restored.", Tone::Good}},
      {change(Kind::BrokerConnectionRestoredDataLost, "Data lost.", 1101),
       {"Broker connectivity restored, data lost (1101)", Tone::Good},
       {"broker connectivity back, data lost (1101)", Tone::Warning},
       {"The broker's connectivity is back (1101): Data lost.", Tone::Good}},
      {change(Kind::BrokerConnectionLost, "lost"),
       {"Broker connectivity lost", Tone::Warning},
       {"broker connectivity lost", Tone::Error},
       {"The broker lost its connectivity: lost", Tone::Error}},
  };
  for (const auto& c : cases) {
    const std::string name = c.screen_log.text;
    EXPECT_TRUE(is_broker_connectivity(c.state)) << name;
    // Both of watch's line functions must stay empty for these states, or the broker's trouble
    // would read as a break in our own connection.
    EXPECT_EQ(connection_line(c.state), "") << name;
    EXPECT_EQ(progress_line(c.state), "") << name;
    EXPECT_EQ(watch_broker_text(c.state), c.watch_status) << name;
    EXPECT_EQ(screen_broker_text(c.state), c.screen_header) << name;
    EXPECT_EQ(screen_log_text(c.state, "ibkr"), c.screen_log) << name;
  }
}

}  // namespace
}  // namespace vexmoor::cli
