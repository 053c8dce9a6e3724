// The account's P&L subscription opened at connect, shared by the stream's
// P&L thread and the handle's P&L report. One of them reads the
// subscription at a time (never under the feed's lock); an update the
// report reads is kept for the thread, so the stream misses none.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "tws/subscription.hpp"

namespace vexmoor::ibkr {

class AccountPnlFeed {
 public:
  AccountPnlFeed(std::string account_id, tws::PnlSubscription subscription);

  // The account the subscription was opened for.
  const std::string& account_id() const { return account_id_; }

  // The P&L thread's take, without waiting: the next update not yet taken,
  // nothing (also while the report reads), or a failure once the
  // subscription has ended.
  tws::Result<std::optional<tws::Pnl>> take();

  // The latest update; when none came yet, waits for the first until
  // `deadline`. Nothing when none came in time or the subscription ended.
  std::optional<tws::Pnl> latest(std::chrono::steady_clock::time_point deadline);

 private:
  enum class Turn { Update, Nothing, Ended, Busy };
  // One read of the subscription: at once (no `until`), or waiting until
  // `until`; Busy when the other reader held it (waited for up to `until`).
  Turn read_turn(std::optional<std::chrono::steady_clock::time_point> until);

  // At most this many updates the report read are kept for the P&L thread
  // (without a stream, nobody takes them).
  static constexpr std::size_t kKeptForStream = 16;

  const std::string account_id_;
  tws::PnlSubscription subscription_;  // read only by the holder of `reading_`
  std::mutex mutex_;
  std::condition_variable read_done_;
  bool reading_ = false;
  std::optional<tws::Pnl> latest_;
  std::deque<tws::Pnl> kept_for_stream_;
};

}  // namespace vexmoor::ibkr
