/*
 * Checks the text of the state's debug traces at two levels. Some tests call the state_traces
 * functions directly and compare exact strings. The last one runs this same binary as a child, in
 * which a test that is otherwise skipped applies a fixed row of events, and compares what the
 * child wrote to standard error. The child's events and the expected text belong together, so a
 * change to one needs the same change in the other.
 */
#include "model/state_traces.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "vexmoor/state.hpp"
#include "vexmoor/testsupport/process.hpp"

namespace vexmoor {
namespace {

namespace traces = state_traces;

TEST(StateTraces, OptionForms) {
  EXPECT_EQ(traces::option_text(std::nullopt), "None");
  EXPECT_EQ(traces::option_text("ACC1"), "Some(\"ACC1\")");
  // The quote, the backslash and the newline are each escaped inside the quoted form, so a value
  // cannot break its trace into two lines.
  EXPECT_EQ(traces::option_text("a\"b\\c\n"), "Some(\"a\\\"b\\\\c\\n\")");
  EXPECT_EQ(traces::option_number(std::nullopt), "None");
  EXPECT_EQ(traces::option_number(1234.5), "Some(1234.5)");
  EXPECT_EQ(traces::option_number(0.1 + 0.2), "Some(0.30000000000000004)");
  // Whole numbers keep a ".0" and zero keeps its sign. The rows stand on both sides of the change
  // in notation: 0.0001 and 1e15 are written out in full, while 1e-5 and 1e16 take an exponent.
  const std::pair<double, const char*> numbers[] = {
      {-2.0, "Some(-2.0)"},        {10000.0, "Some(10000.0)"},   {0.0, "Some(0.0)"},
      {-0.0, "Some(-0.0)"},        {0.0001, "Some(0.0001)"},     {0.00012, "Some(0.00012)"},
      {1e-5, "Some(1e-5)"},        {-1.5e-7, "Some(-1.5e-7)"},   {1e15, "Some(1000000000000000.0)"},
      {1e16, "Some(1e16)"},        {1.25e300, "Some(1.25e300)"}, {123.456, "Some(123.456)"},
      {std::nan(""), "Some(NaN)"}, {-INFINITY, "Some(-inf)"},
  };
  for (const auto& [value, text] : numbers) EXPECT_EQ(traces::option_number(value), text) << text;
}

// The expected text includes the line end. Ids are quoted and escaped where they are written as an
// option, as accountId or in a list, but plain elsewhere: buffered_orders writes A"1 as it is.
TEST(StateTraces, Texts) {
  AccountMetrics metrics;
  metrics.equity = 1234.5;
  metrics.open_pl = -3.25;
  Instrument with_fields;
  with_fields.symbol = "EURUSD";
  with_fields.additional_fields = TextFields{{"a", "x\"y"}, {"b", "2"}};
  Instrument bare;
  // An empty map is not the same as none: it prints as Some({}), while the bare instrument prints
  // None.
  Instrument empty_fields;
  empty_fields.additional_fields = TextFields{};

  const std::pair<std::string, const char*> cases[] = {
      {traces::accounts(std::nullopt, "ACC1", 2),
       "[state] ACCOUNTS: old_current=None new_current=Some(\"ACC1\") available=2\n"},
      {traces::account_changed(true), "[state] Account changed \xE2\x80\x94 metrics_cached=true\n"},
      {traces::buffered_positions(3, "ACC1"),
       "[state] Applying 3 buffered positions for account ACC1\n"},
      {traces::buffered_orders(0, "A\"1"), "[state] Applying 0 buffered orders for account A\"1\n"},
      {traces::account_switched("A", "B"), "[state] ACCOUNT_SWITCHED: old=Some(\"A\") new=B\n"},
      {traces::switched_to("B", false, true),
       "[state] Switched to account B, same=false, metrics_cached=true\n"},
      {traces::switch_target_missing("Q"),
       "[state] ACCOUNT_SWITCHED: account Q not found in accounts list\n"},
      {traces::account_metrics("", std::nullopt, true),
       "[state] ACCOUNT_METRICS accountId=\"\" current=None matches=true\n"},
      {traces::account_metrics("B", "A", false),
       "[state] ACCOUNT_METRICS accountId=\"B\" current=Some(\"A\") matches=false\n"},
      {traces::metrics_values(metrics),
       "[state] Metrics values: equity=Some(1234.5) bp=None openPl=Some(-3.25) dayRpl=None\n"},
      {traces::instrument(with_fields),
       "[state] INSTRUMENT sym=Some(\"EURUSD\") additionalFields=Some({\"a\": \"x\\\"y\", \"b\": "
       "\"2\"})\n"},
      {traces::instrument(bare), "[state] INSTRUMENT sym=None additionalFields=None\n"},
      {traces::instrument(empty_fields), "[state] INSTRUMENT sym=None additionalFields=Some({})\n"},
      {traces::price_update(PriceQuote{1.0, std::nullopt, 1.5, 9, "AAPL"}),
       "[state] PRICE_UPDATE symbol=AAPL bid=Some(1.0) ask=None last=Some(1.5)\n"},
      {traces::short_locate_destinations({"A", "B"}),
       "[state] SHORT_LOCATE_DESTINATIONS: [\"A\", \"B\"]\n"},
      {traces::short_locate_destinations({}), "[state] SHORT_LOCATE_DESTINATIONS: []\n"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
}

// The end-to-end check runs this test binary again with VEXMOOR_DEBUG set
// (the switch is read once per process) and compares its standard error.
constexpr const char* kChildVariable = "VEXMOOR_STATE_TRACE_CHILD";

// In an ordinary run the variable is unset and the test is skipped; only its presence counts, not
// its value. It expects nothing itself, since the parent judges the output.
TEST(StateTracesChild, ApplyEvents) {
  if (std::getenv(kChildVariable) == nullptr)
    GTEST_SKIP() << "runs only as the child of ApplyWritesTraces";
  AppState state;
  Account a;
  a.id = "A";
  Account b;
  b.id = "B";
  // No account is current yet, so these two lists are held and print nothing on arrival. Their
  // lines come out of the Accounts event that applies them.
  state.apply(event::Positions{"A", {Position{}}});
  state.apply(event::Orders{"A", {Order{}, Order{}}});
  state.apply(event::Accounts{{a, b}, a});
  // Fills the cache for B, which is why the later switch prints metrics_cached=true. As A is
  // current, no line with the values follows.
  state.apply(event::AccountMetrics{AccountMetrics{}, "B"});
  state.apply(event::AccountSwitched{"B"});
  state.apply(event::AccountSwitched{"Z"});
  Instrument instrument;
  instrument.symbol = "X";
  state.apply(event::Instruments{{instrument}});
  state.apply(event::Quote{PriceQuote{std::nullopt, 2.5, std::nullopt, std::nullopt, "X"}});
  state.apply(event::ShortLocateDestinations{{"D"}});
  state.apply(event::Heartbeat{});
}

// Failures come back as text in angle brackets, which equals neither expected output, not even the
// empty one, so the caller's comparison fails and shows the reason.
std::string run_child_capturing_stderr(const char* debug_value) {
  std::array<char, 4096> self{};
  // readlink does not end the path with a zero byte, so the returned length is what bounds the
  // string built from it.
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) return "<no self path>";
  testsupport::ProcessOptions options;
  // An entry without a value is kept apart from one set to the empty string, because the two runs
  // below expect opposite results from them.
  options.env = {
      {"VEXMOOR_DEBUG", debug_value ? std::optional<std::string>(debug_value) : std::nullopt},
      {kChildVariable, "1"}};
  const auto run =
      testsupport::run_program(std::string(self.data(), static_cast<std::size_t>(length)),
                               {"--gtest_filter=StateTracesChild.ApplyEvents"}, options);
  if (!run) return "<cannot run the child: " + run.error().display() + ">";
  return run->err;
}

TEST(StateTraces, ApplyWritesTracesOnlyWhenDebugIsSet) {
  // Twelve lines come from ten events: the two held lists and the heartbeat print none of their
  // own, Accounts prints four, each switch two, and the other four events one each.
  const std::string expected =
      "[state] ACCOUNTS: old_current=None new_current=Some(\"A\") available=2\n"
      "[state] Account changed \xE2\x80\x94 metrics_cached=false\n"
      "[state] Applying 1 buffered positions for account A\n"
      "[state] Applying 2 buffered orders for account A\n"
      "[state] ACCOUNT_METRICS accountId=\"B\" current=Some(\"A\") matches=false\n"
      "[state] ACCOUNT_SWITCHED: old=Some(\"A\") new=B\n"
      "[state] Switched to account B, same=false, metrics_cached=true\n"
      "[state] ACCOUNT_SWITCHED: old=Some(\"B\") new=Z\n"
      "[state] ACCOUNT_SWITCHED: account Z not found in accounts list\n"
      "[state] INSTRUMENT sym=Some(\"X\") additionalFields=None\n"
      "[state] PRICE_UPDATE symbol=X bid=None ask=Some(2.5) last=None\n"
      "[state] SHORT_LOCATE_DESTINATIONS: [\"D\"]\n";
  EXPECT_EQ(run_child_capturing_stderr(""), expected);  // the empty value counts as set
  EXPECT_EQ(run_child_capturing_stderr(nullptr), "");
}

}  // namespace
}  // namespace vexmoor
