// The order journal: what this program sent, written down before it goes
// out, and what became of it, in one JSON Lines file per user that any
// number of processes append to at once.
//
//   auto journal = Journal::open_default();
//   journal->record_sent(entry);            // before the request is sent
//   ... send, follow ...
//   journal->record_outcome(ref, outcome);  // afterwards
//
// Each line is written by one write() on a file opened with O_APPEND and is
// flushed to disk (fdatasync) before the call returns, so lines of several
// processes never interleave and a line written is kept. A torn last line
// (a crash while writing) is skipped with a warning when read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vexmoor/config.hpp"
#include "vexmoor/error.hpp"

namespace vexmoor {

// What was sent, as the preview showed it.
struct JournalSent {
  std::int64_t time_ms = 0;  // epoch milliseconds
  std::string broker;        // "dxtrade", "ibkr"
  std::string account;
  std::string kind;     // "order", "modify", "cancel", "close"
  std::string ref;      // the client reference (or, for a cancel, one of ours)
  std::string preview;  // the request as the preview line named it
  std::string symbol;
  std::optional<std::string> order_id;  // a cancel's or modify's order
  // An order: the account's position in the symbol when it was sent, which
  // tells a lookup later whether it may have filled.
  std::optional<double> position_before;
  // An order: the quantity it asked for, which tells a lookup whether its
  // fills are all of it.
  std::optional<double> quantity;
};

// What became of it.
struct JournalOutcome {
  std::int64_t time_ms = 0;
  std::string ref;
  // "accepted", "working", "pending", "filled", "rejected", "cancelled",
  // "closed", "reduced", "not_confirmed", "failed", "not_placed", "unknown",
  // "interrupted"; and what reconcile finds: "not_cancelled" (the order
  // still works), "open" (the position is still there), "not_on_book" (a
  // modified order that filled or went)
  std::string outcome;
  std::optional<std::string> order_id;
  std::string reason;
  std::string how;  // how it was learnt: "answer", "stream", "lookup", "reconcile"
};

// One request and its latest outcome, as read back.
struct JournalEntry {
  JournalSent sent;
  std::optional<JournalOutcome> outcome;
};

// Outcomes that leave the request's fate open: reconcile looks these up.
bool outcome_is_open(const std::optional<JournalOutcome>& outcome);

class Journal {
 public:
  // The journal file in state_directory(), its folder made (0700) when
  // missing and the file created 0600 when missing.
  static Result<Journal> open_default();
  static Result<Journal> open(std::filesystem::path file);

  const std::filesystem::path& path() const { return path_; }

  Result<void> record_sent(const JournalSent& sent) const;
  Result<void> record_outcome(const JournalOutcome& outcome) const;

  struct ReadBack {
    std::vector<JournalEntry> entries;  // in the order they were sent
    std::vector<std::string> warnings;  // one per line skipped, naming it
  };
  // Every entry, each with its latest outcome. Lines that do not parse are
  // skipped with a warning (a torn last line, a hand edit); the file is
  // never changed by reading.
  Result<ReadBack> read() const;

 private:
  explicit Journal(std::filesystem::path path) : path_(std::move(path)) {}
  Result<void> append_line(const std::string& line) const;

  std::filesystem::path path_;
};

// "2027-01-04T03:00:00Z" and back; absent for text that is not that form.
std::string journal_time_text(std::int64_t epoch_ms);
std::optional<std::int64_t> journal_time_ms(const std::string& text);

}  // namespace vexmoor
