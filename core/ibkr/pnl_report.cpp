// The day's P&L: the account's from its P&L subscription, each position's
// from reqPnLSingle, all asked at once and waited for together.
#include <chrono>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "ibkr/handle.hpp"
#include "ibkr/snapshots.hpp"

namespace vexmoor::ibkr {
namespace {

using Clock = std::chrono::steady_clock;

// TWS sends P&L about once a second; the first update of a subscription
// normally comes at once.
constexpr std::chrono::seconds kPnlAnswerWait{10};

struct PositionQuestion {
  tws::Position row;
  std::optional<tws::PnlSingleSubscription> subscription;  // absent when it could not be asked
  std::optional<tws::PnlSingle> answer;
};

// The first update of each position's subscription, until the deadline.
void collect_answers(std::vector<PositionQuestion>& questions, Clock::time_point deadline) {
  for (PositionQuestion& question : questions) {
    if (!question.subscription) continue;
    auto update = question.subscription->try_next_until(deadline);
    if (update && *update) question.answer = std::move(**update);
    question.subscription->cancel();
  }
}

PositionPnl position_pnl(const PositionQuestion& question) {
  PositionPnl position;
  position.symbol = question.row.contract.symbol;
  position.position_code = std::to_string(question.row.contract.con_id);
  position.quantity = question.row.position;
  if (question.answer) {
    const tws::PnlSingle& answer = *question.answer;
    if (answer.position == answer.position) position.quantity = answer.position;  // not NaN
    position.daily = answer.daily;
    position.unrealized = answer.unrealized;
    position.realized = answer.realized;
    position.value = answer.value;
  }
  return position;
}

}  // namespace

Result<PnlReport> IbkrHandle::get_pnl() const {
  auto client = this->client();
  if (!client) return std::move(client).error();
  const std::string account = account_id();
  const auto deadline = Clock::now() + kPnlAnswerWait;

  auto rows = fetch_position_rows(**client, account, nullptr, true);
  if (!rows.complete())
    return Error::config("P&L failed: the positions did not arrive")
        .with_code(ErrorCode::Unavailable);
  std::vector<PositionQuestion> questions;
  for (tws::Position& row : rows.value) {
    PositionQuestion question{std::move(row), std::nullopt, std::nullopt};
    auto subscription = (*client)->pnl_single(account, question.row.contract.con_id);
    if (subscription) question.subscription.emplace(std::move(*subscription));
    questions.push_back(std::move(question));
  }

  // The connect's subscription when it is this account's; else one of its own.
  std::shared_ptr<AccountPnlFeed> feed = account_pnl();
  if (!feed || feed->account_id() != account) {
    auto subscription = (*client)->pnl(account);
    if (!subscription) {
      return Error::config(fmt::format("P&L failed: {}", subscription.failure().text))
          .with_code(ErrorCode::Unsupported);
    }
    feed = std::make_shared<AccountPnlFeed>(account, std::move(*subscription));
  }
  const std::optional<tws::Pnl> account_pnl_update = feed->latest(deadline);
  collect_answers(questions, deadline);

  PnlReport report;
  report.account_id = account;
  report.source = "IBKR P&L (reqPnL for the account, reqPnLSingle for each position)";
  if (account_pnl_update) {
    report.daily = account_pnl_update->daily;
    report.unrealized = account_pnl_update->unrealized;
    report.realized = account_pnl_update->realized;
  } else {
    report.notes.push_back(
        fmt::format("TWS sent no P&L for the account within {} s; in TWS, \"Prepare portfolio PnL "
                    "data when downloading "
                    "positions\" must be on.",
                    kPnlAnswerWait.count()));
  }
  bool unanswered = false;
  for (const PositionQuestion& question : questions) {
    unanswered = unanswered || !question.answer;
    report.positions.push_back(position_pnl(question));
  }
  if (unanswered)
    report.notes.push_back(
        "TWS sent no P&L for some positions in time; their figures are left out.");
  return report;
}

}  // namespace vexmoor::ibkr
