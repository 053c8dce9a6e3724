// The order journal on real files: what is written reads back, lines from
// several processes at once are neither torn nor lost, a torn last line is
// skipped with a warning, and the file is private.
#include "vexmoor/journal.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vexmoor/testsupport/temp_dir.hpp"

namespace vexmoor {
namespace {

using testsupport::read_file;
using testsupport::TempDir;

// Builds one record whose last two numbers depend on kind: "order" gets -5.0 and 10.0, while
// another kind such as "cancel" leaves both empty.
JournalSent sent(std::string ref, std::string kind = "order") {
  // Worked out before the initializer moves kind away. Its elements are evaluated left to right,
  // so a comparison made further down would read a moved-from string.
  const bool order = kind == "order";
  return {1'767'495'600'000,
          "dxtrade",
          "1001",
          std::move(kind),
          std::move(ref),
          "BUY 10 AAPL LIMIT 150 DAY",
          "AAPL",
          std::nullopt,
          order ? std::optional<double>(-5.0) : std::nullopt,
          order ? std::optional<double>(10.0) : std::nullopt};
}

TEST(Journal, WhatIsWrittenReadsBackWithItsLatestOutcome) {
  const TempDir dir;
  // Nothing in the test makes the "state" folder, so open has to create it.
  auto journal = Journal::open(dir / "state" / "journal.jsonl");
  ASSERT_TRUE(journal) << journal.error().display();
  ASSERT_TRUE(journal->record_sent(sent("gwt-uid-1000-a")));
  ASSERT_TRUE(journal->record_sent(sent("vx-00000000000b", "cancel")));
  ASSERT_TRUE(journal->record_outcome(
      {1'767'495'601'000, "gwt-uid-1000-a", "unknown", std::nullopt, "", "answer"}));
  // Second outcome for the same ref, 59 seconds after the first by its own time. Four lines are
  // now in the file, but read folds them into two entries, one per sent line, and the later
  // outcome replaces "unknown".
  ASSERT_TRUE(journal->record_outcome(
      {1'767'495'660'000, "gwt-uid-1000-a", "working", "700001", "", "reconcile"}));

  const auto back = journal->read();
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_TRUE(back->warnings.empty());
  ASSERT_EQ(back->entries.size(), 2u);
  EXPECT_EQ(back->entries[0].sent.ref, "gwt-uid-1000-a");
  EXPECT_EQ(back->entries[0].sent.preview, "BUY 10 AAPL LIMIT 150 DAY");
  EXPECT_EQ(back->entries[0].sent.time_ms, 1'767'495'600'000);
  ASSERT_TRUE(back->entries[0].outcome);
  EXPECT_EQ(back->entries[0].outcome->outcome, "working");
  EXPECT_EQ(back->entries[0].outcome->order_id, "700001");
  EXPECT_FALSE(outcome_is_open(back->entries[0].outcome));
  EXPECT_EQ(back->entries[1].sent.kind, "cancel");
  // An entry with no outcome line counts as open, just as an undecided one would, whereas
  // "working" above settles the question.
  EXPECT_TRUE(outcome_is_open(back->entries[1].outcome)) << "sent, never answered";

  // The lines themselves, for anyone who reads the file.
  const std::string text = *read_file(journal->path());
  // Keys come out in alphabetical order, the milliseconds become UTC text, and the field left as
  // nullopt gets no key. The newline in the expected text shows that nothing follows the time on
  // that line.
  EXPECT_TRUE(text.starts_with(
      R"({"account":"1001","broker":"dxtrade","event":"sent","kind":"order","positionBefore":-5.0,)"
      R"("preview":"BUY 10 AAPL LIMIT 150 DAY","quantity":10.0,"ref":"gwt-uid-1000-a","symbol":"AAPL",)"
      R"("time":"2026-01-04T03:00:00Z"})"
      "\n"))
      << text;
}

TEST(Journal, IsPrivateToTheUser) {
  const TempDir dir;
  const auto folder = dir / "new" / "vexmoor";
  auto journal = Journal::open(folder / "journal.jsonl");
  ASSERT_TRUE(journal) << journal.error().display();
  struct stat file_status {};
  struct stat folder_status {};
  ASSERT_EQ(::stat(journal->path().c_str(), &file_status), 0);
  ASSERT_EQ(::stat(folder.c_str(), &folder_status), 0);
  // st_mode also carries the file type, so the mask keeps just the permission bits for the
  // comparison.
  EXPECT_EQ(file_status.st_mode & 0777, 0600u);
  EXPECT_EQ(folder_status.st_mode & 0777, 0700u);
}

// A crash while writing leaves a torn last line; a hand edit may leave
// anything. Both are skipped with a warning; nothing is lost or changed.
TEST(Journal, ATornOrBadLineIsSkippedWithAWarning) {
  const TempDir dir;
  auto journal = Journal::open(dir / "journal.jsonl");
  ASSERT_TRUE(journal);
  ASSERT_TRUE(journal->record_sent(sent("a")));
  { std::ofstream(journal->path(), std::ios::app) << "not json\n"; }
  ASSERT_TRUE(journal->record_sent(sent("b")));
  { std::ofstream(journal->path(), std::ios::app) << R"({"event":"outcome","ref":"b","outc)"; }
  const std::string before = *read_file(journal->path());
  const auto back = journal->read();
  ASSERT_TRUE(back);
  ASSERT_EQ(back->entries.size(), 2u);
  // The torn line named ref "b", yet none of it is applied: the entry stays as if no outcome had
  // been written.
  EXPECT_FALSE(back->entries[1].outcome);
  ASSERT_EQ(back->warnings.size(), 2u);
  EXPECT_EQ(back->warnings[0], journal->path().string() + " line 2 does not parse; skipped");
  EXPECT_EQ(back->warnings[1], journal->path().string() +
                                   " line 4 is incomplete (a write that did not finish); skipped");
  EXPECT_EQ(*read_file(journal->path()), before);
}

TEST(Journal, ProcessesAppendingAtOnceLoseNoLine) {
  const TempDir dir;
  auto journal = Journal::open(dir / "journal.jsonl");
  ASSERT_TRUE(journal);
  constexpr int kProcesses = 4;
  constexpr int kAppends = 50;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      bool ok = true;
      for (int i = 0; i < kAppends; ++i) {
        // Refs run from p0-0 to p3-49 without a repeat, so each line can be told apart after
        // reading.
        JournalSent line = sent(fmt::format("p{}-{}", p, i));
        line.preview =
            std::string(200 + i, 'x');  // long enough to be written in pieces if it could be
        ok = ok && journal->record_sent(line).ok();
      }
      // Ends the child at once, without destructors or exit handlers. Returning instead would
      // unwind the parent's test objects, the temporary folder among them, and go on to run the
      // remaining tests in the child.
      std::_Exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    // Every child must have finished before the journal is read, or lines still to come would look
    // lost.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto back = journal->read();
  ASSERT_TRUE(back);
  // The streamed message is evaluated only if the expectation fails, so front() is not reached on
  // an empty list.
  EXPECT_TRUE(back->warnings.empty()) << back->warnings.front();
  std::set<std::string> refs;
  for (const auto& entry : back->entries) refs.insert(entry.sent.ref);
  // 4 processes times 50 appends make 200 distinct refs; a lost line would leave the set smaller.
  EXPECT_EQ(refs.size(), static_cast<std::size_t>(kProcesses * kAppends));
}

TEST(StateDirectory, XdgStateHomeElseHome) {
  const char* saved_state = std::getenv("XDG_STATE_HOME");
  const char* saved_home = std::getenv("HOME");
  // Copied because the setenv calls below may invalidate the text getenv points to. Afterwards the
  // pointers serve only to tell whether the variable was set.
  const std::string state_before = saved_state != nullptr ? saved_state : "";
  const std::string home_before = saved_home != nullptr ? saved_home : "";
  ::setenv("XDG_STATE_HOME", "/x/state", 1);
  EXPECT_EQ(state_directory()->string(), "/x/state/vexmoor");
  ::setenv("XDG_STATE_HOME", "relative", 1);  // not absolute: ignored
  ::setenv("HOME", "/home/t", 1);
  EXPECT_EQ(state_directory()->string(), "/home/t/.local/state/vexmoor");
  ::unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(state_directory()->string(), "/home/t/.local/state/vexmoor");
  if (saved_state != nullptr) ::setenv("XDG_STATE_HOME", state_before.c_str(), 1);
  if (saved_home != nullptr) ::setenv("HOME", home_before.c_str(), 1);
}

TEST(JournalTime, IsoTextBothWays) {
  EXPECT_EQ(journal_time_text(1'767'495'600'000), "2026-01-04T03:00:00Z");
  EXPECT_EQ(journal_time_ms("2026-01-04T03:00:00Z"), 1'767'495'600'000);
  // A space in place of the T and no closing Z is enough for refusal: the result is empty, not a
  // guess at the time.
  EXPECT_EQ(journal_time_ms("2026-01-04 03:00:00"), std::nullopt);
  EXPECT_EQ(journal_time_ms(""), std::nullopt);
}

}  // namespace
}  // namespace vexmoor
