// The day's risk figures on real files: what is written reads back, a
// corrupt file is kept and its figures count as lost until a reset, two
// processes counting orders at once lose no count, and the gate locks the
// account when a day limit is reached.
#include "vexmoor/risk_state.hpp"
#include "risk_test_time.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vexmoor/log.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"

namespace vexmoor {
namespace {

using risk_test::utc_ms;

using testsupport::read_file;
using testsupport::TempDir;

const std::int64_t kNow = utc_ms(2026, 1, 15, 17, 0);  // 12:00 EST
// The gate works out the day itself from the rules' default day start; these two are the results
// expected of it. kDayEnd also serves as the first instant of the next day.
const std::int64_t kDayStart = utc_ms(2026, 1, 14, 22, 0);
const std::int64_t kDayEnd = utc_ms(2026, 1, 15, 22, 0);

// The side is left at its default, which has to be a buy: later tests use this order to close a
// short of 5.
OrderRequest buy(double quantity) {
  OrderRequest request;
  request.symbol = "EUR/USD";
  request.quantity = quantity;
  return request;
}

// No positions and no quote, so an order checked against this view always opens.
RiskView view_at(double equity) {
  RiskView view;
  view.equity = equity;
  return view;
}

// Compares the exact text as well as the round trip, because files already on disk must stay
// readable. Times are written as UTC, keys in alphabetical order.
TEST(RiskState, TheFiguresReadBackAsWritten) {
  DayFigures figures;
  figures.day_start_ms = kDayStart;
  figures.start_equity = 100000;
  figures.high_equity = 100250.5;
  figures.orders_sent = 7;
  figures.lock = RiskLock{"max_drawdown", utc_ms(2026, 1, 15, 16, 0), kDayEnd,
                          "the drawdown 500.00 reached 500.00"};
  const std::string text = risk_state_text(figures);
  EXPECT_EQ(
      text,
      R"({"dayStart":"2026-01-14T22:00:00Z","highEquity":100250.5,"lock":{"reason":"the drawdown 500.00 )"
      R"(reached 500.00","rule":"max_drawdown","since":"2026-01-15T16:00:00Z","until":)"
      R"("2026-01-15T22:00:00Z"},"ordersSent":7,"startEquity":100000.0})"
      "\n");
  EXPECT_EQ(risk_state_from_text(text), figures);
  // Each of these must fail as a whole instead of giving figures with gaps: text that isn't an
  // object, a missing count, a day that isn't a time, a negative count, an equity that isn't a
  // number, a lock without its other members.
  for (const char* bad : {"", "[]", "{}", R"({"dayStart":"yesterday","ordersSent":0})",
                          R"({"dayStart":null,"ordersSent":-1})",
                          R"({"dayStart":null,"ordersSent":1,"startEquity":"x"})",
                          R"({"dayStart":null,"ordersSent":1,"lock":{"rule":"x"}})"}) {
    EXPECT_FALSE(risk_state_from_text(bad)) << bad;
  }
}

// check only answers, while admit also counts the order in the file. The check comes first here,
// and both places of the day are still free after it.
TEST(RiskState, TheGateCountsOrdersAndRefusesPastTheDaysCount) {
  const TempDir dir;
  RiskConfig rules;
  rules.max_orders_per_day = 2;
  const RiskGate gate(rules, RiskStateFile(dir / "risk.json"));
  ASSERT_TRUE(gate.check(view_at(100000), buy(1), RiskRequest::NewOrder, kNow));
  ASSERT_TRUE(gate.admit(view_at(100000), buy(1), RiskRequest::NewOrder, kNow));
  ASSERT_TRUE(gate.admit(view_at(100000), buy(1), RiskRequest::NewOrder, kNow));
  const auto third = gate.admit(view_at(100000), buy(1), RiskRequest::NewOrder, kNow);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().text(),
            "Refused by risk.max_orders_per_day: 2 orders were sent today, the most allowed; "
            "nothing sent");
  EXPECT_EQ(third.error().code(), ErrorCode::RiskRule);
  // The refused one was not counted; the next day counts from nothing.
  const auto today = gate.observe(view_at(100000), kNow);
  ASSERT_TRUE(today);
  // observe reads the count from the file without adding to it.
  EXPECT_EQ(today->figures.orders_sent, 2);
  EXPECT_TRUE(gate.admit(view_at(100000), buy(1), RiskRequest::NewOrder, kDayEnd));

  // The struct keyword is needed because stat is also the name of the function called below.
  struct stat status {};
  ASSERT_EQ(::stat((dir / "risk.json").c_str(), &status), 0);
  // The mask drops the file type bits and leaves the permissions: the owner may read and write,
  // others nothing.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// Reading the count, checking it and writing it back must happen under one lock. Otherwise both
// processes could read the same number and each add one, and an order would go uncounted.
TEST(RiskState, TwoProcessesCountingAtOnceLoseNoCount) {
  const TempDir dir;
  RiskConfig rules;
  rules.max_orders_per_day = 300;
  constexpr int kProcesses = 2;
  // An exit status holds 8 bits, so the tries per child have to stay at 255 or below for its count
  // to come back whole.
  constexpr int kTries = 200;  // 400 tries for 300 places
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _Exit, so it runs no destructors or exit handlers. The temporary
    // folder, which it shares with its parent, stays the parent's to clean up.
    if (child == 0) {
      // Built after the fork, so each process has its own gate and they meet only in the file.
      const RiskGate gate(rules, RiskStateFile(dir / "risk.json"));
      int admitted = 0;
      for (int i = 0; i < kTries; ++i)
        admitted += gate.admit(view_at(100000), buy(1), RiskRequest::NewOrder, kNow) ? 1 : 0;
      // Its count of admitted orders (at most 200) is its exit status.
      std::_Exit(admitted);
    }
    children.push_back(child);
  }
  int admitted = 0;
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status has a meaning only if the child ended by itself, not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    // The other child can take at most 200 of the 300 places, which leaves at least 100 for this
    // one.
    EXPECT_GE(WEXITSTATUS(status), 100) << "each got its share";
    admitted += WEXITSTATUS(status);
  }
  EXPECT_EQ(admitted, 300) << "a lost count would admit more than the day allows";
  const auto text = read_file(dir / "risk.json");
  ASSERT_TRUE(text);
  const auto figures = risk_state_from_text(*text);
  ASSERT_TRUE(figures) << *text;
  // Checked apart from the sum above: the children's counts say what was let through, the file
  // says what was recorded, and the two must agree.
  EXPECT_EQ(figures->orders_sent, 300) << "every admitted order counted once, none past the limit";
}

// Lost figures must not turn into a fresh day, since that would forget the losses and orders so
// far. The first admit moves the bad file aside, writes a new one marked as lost and refuses.
TEST(RiskState, ACorruptFileIsKeptAndItsDayRefusesUntilAReset) {
  const TempDir dir;
  // Cut off in the middle of a value, as a broken write might leave it.
  const auto file = dir.write("risk.json", "{\"dayStart\": tor");
  RiskConfig rules;
  rules.daily_loss_limit = 1000;
  const RiskGate gate(rules, RiskStateFile(file));
  std::vector<std::string> lines;
  // Declared after the lines it writes to, so it is destroyed before them.
  const log::ScopedSink sink([&](std::string_view line) { lines.emplace_back(line); });

  const auto refused = gate.admit(view_at(100000), buy(1), RiskRequest::NewOrder, kNow);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with("The day's risk figures are lost (" +
                                                 file.string() + " did not parse and was kept as " +
                                                 file.string() + ".corrupt)"))
      << refused.error().text();
  EXPECT_TRUE(
      refused.error().text().ends_with("until the next day start, 2026-01-15 17:00 EST, or until "
                                       "`vexmoor-cli risk reset`; nothing sent"))
      << refused.error().text();
  EXPECT_EQ(read_file(dir / "risk.json.corrupt"), "{\"dayStart\": tor") << "nothing lost";
  // Checked before the later calls, so the single line belongs to the first admit.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[risk] " + file.string() + " does not parse; kept as"))
      << lines[0];

  // Still refused by a later process: the new file says the figures are lost.
  EXPECT_FALSE(RiskGate(rules, RiskStateFile(file))
                   .admit(view_at(100000), buy(1), RiskRequest::NewOrder, kNow));
  // Closing and reducing orders pass all the same.
  RiskView holding = view_at(100000);
  // Short 5, and the buy of 5 brings it to flat without opening anything.
  holding.positions["EUR/USD"] = -5;
  EXPECT_TRUE(gate.admit(holding, buy(5), RiskRequest::NewOrder, kNow));

  // The reset takes the equity it is given as the new start and clears the mark, so the daily loss
  // is measured from 99500 from here on.
  const auto reset = gate.reset(view_at(99500), kNow);
  ASSERT_TRUE(reset) << reset.error().text();
  EXPECT_EQ(reset->figures.start_equity, 99500.0);
  EXPECT_FALSE(reset->figures.lost);
  EXPECT_TRUE(gate.admit(view_at(99500), buy(1), RiskRequest::NewOrder, kNow));
}

TEST(RiskState, AFileThatCannotBeReadRefusesOpeningOrdersOnly) {
  const TempDir dir;
  // A folder where the file should be: unreadable as a file even for root.
  const auto file = dir / "risk.json";
  std::filesystem::create_directory(file);
  RiskConfig rules;
  // A size rule needs none of the day's figures, yet an opening order is still refused when they
  // can't be read.
  rules.max_order_quantity = 10;
  const RiskGate gate(rules, RiskStateFile(file));
  const auto refused = gate.admit(view_at(1), buy(1), RiskRequest::NewOrder, kNow);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with(
      "Refused by the risk rules: the day's figures cannot be read (cannot "
      "read " +
      file.string() + ": Is a directory)"))
      << refused.error().text();
  RiskView holding = view_at(1);
  // The same order passes when it closes a short, even though the file still can't be read.
  holding.positions["EUR/USD"] = -5;
  EXPECT_TRUE(gate.admit(holding, buy(5), RiskRequest::NewOrder, kNow));
}

TEST(RiskState, ALockHeldTooLongIsAFailureNotAWait) {
  const TempDir dir;
  const RiskStateFile file(dir / "risk.json");
  // The lock is on a separate file beside the state file. flock belongs to the open file and not
  // to the process, so this descriptor blocks the update even though both are in one process.
  const int held = ::open((dir / "risk.json.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // The short wait keeps the test quick. Returning true would ask for the figures to be written,
  // so the missing file below shows that the update never got that far.
  const auto update = file.update([](DayFigures&) { return true; }, std::chrono::milliseconds(20));
  ::close(held);
  ASSERT_FALSE(update);
  EXPECT_NE(update.error().text().find("held by another process"), std::string::npos)
      << update.error().text();
  EXPECT_FALSE(read_file(dir / "risk.json")) << "nothing written";
}

// The lock is set by observe, not by an order, and is kept in the file. It then holds whatever the
// equity does until the next day start.
TEST(RiskState, AReachedLimitLocksTheAccountUntilTheNextDayStart) {
  const TempDir dir;
  RiskConfig rules;
  rules.daily_loss_limit = 500;
  rules.buffer = 0.2;  // acts at 400
  const RiskGate gate(rules, RiskStateFile(dir / "risk.json"));
  // This first look fixes the start at 100000. Without it the 99600 below would become the start
  // and there would be no loss.
  const auto start = gate.observe(view_at(100000), kNow);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->figures.start_equity, 100000.0);
  EXPECT_FALSE(start->breach);
  EXPECT_TRUE(start->refusing.empty());

  // 100000 - 99600 = 400, which reaches 500 less the 0.2 buffer.
  const auto reached = gate.observe(view_at(99600), kNow + 1000);
  ASSERT_TRUE(reached);
  ASSERT_TRUE(reached->breach);
  // True only for the look that set the lock, so a caller can announce it once.
  EXPECT_TRUE(reached->locked_now);
  ASSERT_TRUE(reached->figures.lock);
  EXPECT_EQ(reached->figures.lock->until_ms, kDayEnd);
  EXPECT_EQ(lock_text(*reached->figures.lock, rules.day_starts.zone),
            "Account locked by the daily loss limit until 2026-01-15 17:00 EST");

  // The equity back above the limit: still locked, and said only once.
  const auto recovered = gate.observe(view_at(100100), kNow + 2000);
  ASSERT_TRUE(recovered);
  EXPECT_FALSE(recovered->locked_now);
  // The refusal quotes the reason stored with the lock, so it still gives the loss of 400.00
  // although the account is now above its start.
  const auto refused = gate.admit(view_at(100100), buy(1), RiskRequest::NewOrder, kNow + 3000);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with(
      "Account locked by the daily loss limit until 2026-01-15 17:00 EST "
      "(risk.daily_loss_limit: the day's loss 400.00 reached 400.00 "
      "(500.00 less the 0.2 buffer))"))
      << refused.error().text();
  // A reset starts the figures again but keeps the lock.
  const auto reset = gate.reset(view_at(100100), kNow + 4000);
  ASSERT_TRUE(reset);
  EXPECT_TRUE(reset->figures.lock);
  EXPECT_FALSE(gate.admit(view_at(100100), buy(1), RiskRequest::NewOrder, kNow + 5000));
  // The next day is free again.
  EXPECT_TRUE(gate.admit(view_at(100100), buy(1), RiskRequest::NewOrder, kDayEnd));
}

}  // namespace
}  // namespace vexmoor
