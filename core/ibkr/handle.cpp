/*
 * Guards the client, the account id and the P&L feed with a mutex each, so a slow step on one does
 * not hold up the others. Getters return copies taken under the lock, which stay usable after a
 * later switch or disconnect.
 */
#include "ibkr/handle.hpp"

#include <utility>

namespace vexmoor::ibkr {

IbkrHandle::IbkrHandle(std::shared_ptr<tws::Client> client, std::string account_id,
                       ShutdownFlag shutdown, std::optional<std::string> configured_account)
    : shutdown_(std::move(shutdown)),
      configured_account_(std::move(configured_account)),
      client_(std::move(client)),
      account_id_(std::move(account_id)) {}

Result<std::shared_ptr<tws::Client>> IbkrHandle::client() const {
  std::lock_guard lock(client_mutex_);
  if (!client_) return Error::config("IBKR client disconnected").with_code(ErrorCode::Unavailable);
  // The caller's reference keeps the connection open until its request is done, even if disconnect
  // runs meanwhile.
  return client_;
}

std::string IbkrHandle::account_id() const {
  std::shared_lock lock(account_mutex_);
  return account_id_;
}

std::optional<std::string> IbkrHandle::order_account_id() const {
  // One copy is both tested and returned, so a switch in between cannot slip in an empty id.
  std::string id = account_id();
  if (id.empty()) return std::nullopt;
  return id;
}

Result<void> IbkrHandle::switch_account(const std::string& account_id) const {
  std::string copy = account_id;
  // Declared after the copy, so the lock is released before the old id's text is freed.
  std::unique_lock lock(account_mutex_);
  account_id_.swap(copy);
  return {};
}

std::string IbkrHandle::broker_name() const { return "ibkr"; }

void IbkrHandle::share_account_pnl(std::shared_ptr<AccountPnlFeed> feed) const {
  std::lock_guard lock(pnl_feed_mutex_);
  pnl_feed_ = std::move(feed);
}

std::shared_ptr<AccountPnlFeed> IbkrHandle::account_pnl() const {
  std::lock_guard lock(pnl_feed_mutex_);
  return pnl_feed_;
}

void IbkrHandle::disconnect() const {
  log::write("[ibkr] disconnect: setting shutdown flag\n");
  // Raised before the client goes, so it is already set when the closing connection unblocks the
  // streams.
  shutdown_->store(true, std::memory_order_relaxed);
  std::shared_ptr<tws::Client> taken;
  {
    std::lock_guard lock(client_mutex_);
    taken.swap(client_);
  }
  if (!taken) {
    log::write("[ibkr] disconnect: client already gone\n");
    return;
  }
  // Closing the connection joins the client's reader: never under the lock.
  taken.reset();
  log::write("[ibkr] disconnect: client dropped, subscriptions will unblock\n");
}

}  // namespace vexmoor::ibkr
