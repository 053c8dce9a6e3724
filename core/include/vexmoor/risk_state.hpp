// The day's risk figures of one account on disk, shared by every process of
// the user (commands, the screen, the guard), and the gate every front end
// asks before an order goes out.
//
//   auto gate = RiskGate::open(config.risk, handle.broker_name(), account);
//   if (*gate) {
//     if (auto refused = (*gate)->check(view, request, RiskRequest::NewOrder, now); !refused) ...
//     // before the preview if (auto refused = (*gate)->admit(view, request, RiskRequest::NewOrder,
//     now); !refused) ...  // before the journal line
//   }
//
// The file ($XDG_STATE_HOME/vexmoor/risk-<broker>-<account>.json, 0600) is
// replaced atomically; each read-modify-write holds an flock on a lock file
// beside it, waited for at most kRiskStateLockWait, so that two processes
// counting orders at once lose no count. A file that does not parse is kept
// as ".corrupt", reported, and the day's figures count as lost.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexmoor/config.hpp"
#include "vexmoor/error.hpp"
#include "vexmoor/orders.hpp"
#include "vexmoor/risk.hpp"

namespace vexmoor {

// Another process holds the file only to read and write a few hundred
// bytes; longer than this means it hangs.
inline constexpr std::chrono::milliseconds kRiskStateLockWait{5000};

class RiskStateFile {
 public:
  // The file of `account_id` at `broker` ("dxtrade", "ibkr") in the state
  // folder (made 0700 when missing).
  static Result<RiskStateFile> open_default(std::string_view broker, const std::string& account_id);
  explicit RiskStateFile(std::filesystem::path file) : path_(std::move(file)) {}

  const std::filesystem::path& path() const { return path_; }

  // Reads the figures under the lock, lets `change` alter them and writes
  // them back when it returns true; the figures as they now stand. A file
  // that is missing gives empty figures; one that does not parse is kept as
  // ".corrupt" and gives figures marked lost. Fails when the lock is not had
  // within `lock_wait`, or the file cannot be read or written.
  using Change = std::function<bool(DayFigures&)>;
  Result<DayFigures> update(const Change& change,
                            std::chrono::milliseconds lock_wait = kRiskStateLockWait) const;

 private:
  std::filesystem::path path_;
};

// The figures as the file writes them (JSON), and back; absent for text
// that is not such a document.
std::string risk_state_text(const DayFigures& figures);
std::optional<DayFigures> risk_state_from_text(std::string_view text);

// The day as it stands for an account: its figures, the equity now, and
// what the rules say of it.
struct RiskStatus {
  TradingDay day;
  DayFigures figures;
  std::optional<double> equity;
  std::optional<RiskBreach> breach;   // a day limit reached now
  bool locked = false;                // the lock holds now
  bool locked_now = false;            // this call set the lock
  std::vector<RiskRefusal> refusing;  // what refuses every opening order now
};

class RiskGate {
 public:
  // The gate of `account_id`; absent when no [risk] table applies to it.
  static Result<std::optional<RiskGate>> open(const std::vector<RiskConfig>& risk,
                                              std::string_view broker,
                                              const std::string& account_id);
  RiskGate(RiskConfig rules, RiskStateFile file)
      : rules_(std::move(rules)), file_(std::move(file)) {}

  const RiskConfig& rules() const { return rules_; }
  const RiskStateFile& file() const { return file_; }

  // Whether the order passes, without counting it (for the preview). Takes
  // the view's equity in and locks the account when a day limit is reached,
  // as observe does. Fails with risk_error's Error when a rule refuses, or
  // when the figures cannot be read (then opening orders are refused, and
  // closing ones pass).
  Result<void> check(const RiskView& view, const OrderRequest& order, RiskRequest kind,
                     std::int64_t now_ms) const;
  // The same under one hold of the file's lock, and a new order that passes
  // is counted: called just before the journal line, so that what is
  // counted is what goes out.
  Result<void> admit(const RiskView& view, const OrderRequest& order, RiskRequest kind,
                     std::int64_t now_ms) const;

  // Takes the equity in (the day's start and high), locks the account until
  // the next day start when a day limit is reached, and tells the day.
  Result<RiskStatus> observe(const RiskView& view, std::int64_t now_ms) const;

  // Starts the day's figures again from `equity` (lost figures included);
  // the day's order count stays when known, and so does a lock.
  Result<RiskStatus> reset(const RiskView& view, std::int64_t now_ms) const;

 private:
  Result<void> pass(const RiskView& view, const OrderRequest& order, RiskRequest kind,
                    std::int64_t now_ms, bool count) const;
  Result<RiskStatus> status_after(
      const RiskView& view, std::int64_t now_ms,
      const std::function<bool(DayFigures&, const TradingDay&)>& change) const;

  RiskConfig rules_;
  RiskStateFile file_;
};

}  // namespace vexmoor
