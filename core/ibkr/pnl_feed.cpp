#include "ibkr/pnl_feed.hpp"

#include <algorithm>
#include <utility>

namespace vexmoor::ibkr {
namespace {

// How long one read of the report waits before it looks at the deadline
// and lets the P&L thread have a turn.
constexpr std::chrono::milliseconds kReadStep{50};

}  // namespace

AccountPnlFeed::AccountPnlFeed(std::string account_id, tws::PnlSubscription subscription)
    : account_id_(std::move(account_id)), subscription_(std::move(subscription)) {}

tws::Result<std::optional<tws::Pnl>> AccountPnlFeed::take() {
  {
    std::lock_guard lock(mutex_);
    if (!kept_for_stream_.empty()) {
      tws::Pnl kept = kept_for_stream_.front();
      kept_for_stream_.pop_front();
      return std::optional(kept);
    }
    if (reading_) return std::optional<tws::Pnl>();
    reading_ = true;
  }
  auto taken = subscription_.try_next();
  {
    std::lock_guard lock(mutex_);
    reading_ = false;
    if (taken && *taken) latest_ = **taken;
  }
  read_done_.notify_all();
  return taken;
}

AccountPnlFeed::Turn AccountPnlFeed::read_turn(
    std::optional<std::chrono::steady_clock::time_point> until) {
  {
    std::unique_lock lock(mutex_);
    if (reading_) {
      if (until) read_done_.wait_until(lock, *until);
      return Turn::Busy;
    }
    reading_ = true;
  }
  auto taken = until ? subscription_.try_next_until(*until) : subscription_.try_next();
  Turn turn = Turn::Nothing;
  {
    std::lock_guard lock(mutex_);
    reading_ = false;
    if (!taken) {
      turn = Turn::Ended;
    } else if (*taken) {
      latest_ = **taken;
      if (kept_for_stream_.size() < kKeptForStream) kept_for_stream_.push_back(**taken);
      turn = Turn::Update;
    }
  }
  read_done_.notify_all();
  return turn;
}

std::optional<tws::Pnl> AccountPnlFeed::latest(std::chrono::steady_clock::time_point deadline) {
  // What has come already, so that the latest is the newest...
  Turn turn = Turn::Update;
  while (turn == Turn::Update) turn = read_turn(std::nullopt);
  // ...then, when none ever came, the first one.
  while (turn != Turn::Ended) {
    {
      std::lock_guard lock(mutex_);
      if (latest_) return latest_;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    turn = read_turn(std::min(deadline, now + kReadStep));
  }
  std::lock_guard lock(mutex_);
  return latest_;
}

}  // namespace vexmoor::ibkr
