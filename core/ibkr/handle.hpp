// The IBKR broker handle: the shared TWS API client, the account that
// requests act on, and the shutdown flag of the stream threads.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "ibkr/order_id_floor.hpp"
#include "ibkr/pnl_feed.hpp"
#include "ibkr/quotes.hpp"
#include "tws/client.hpp"
#include "vexmoor/broker.hpp"
#include "vexmoor/log.hpp"

namespace vexmoor::ibkr {

using ShutdownFlag = std::shared_ptr<std::atomic<bool>>;

class IbkrHandle final : public BrokerHandle {
 public:
  IbkrHandle(std::shared_ptr<tws::Client> client, std::string account_id, ShutdownFlag shutdown,
             std::optional<std::string> configured_account = std::nullopt);

  // Order entry and lookups (order_entry.cpp, lookups.cpp). A close is the
  // opposite market order for the whole stock position in the symbol.
  Result<OrderAck> place(const OrderRequest& request) const override;
  // placeOrder again with the order's id: the whole order as it should stand.
  Result<OrderAck> modify(const std::string& order_id, const OrderRequest& request) const override;
  Result<OrderAck> cancel(const std::string& account_id,
                          const std::string& order_chain_id) const override;
  Result<OrderAck> close(const std::string& position_code,
                         const std::string& symbol) const override;
  BrokerCapabilities capabilities() const override;
  Result<std::vector<SymbolSuggest>> search_symbol(const std::string& text) const override;
  Result<Instrument> get_instrument_info(const std::string& symbol) const override;
  // The positions of the current account; an error, not an empty list,
  // when they did not come whole.
  Result<std::vector<Position>> get_positions() const override;
  // Stock quotes (STK, SMART, USD) of the symbols not asked for yet; the
  // stream requests them and sends their ticks as Quote events.
  Result<void> subscribe_quotes(const std::vector<std::string>& symbols) const override;
  Result<std::vector<Order>> get_orders() const override;
  // Fills and P&L (fills.cpp, pnl_report.cpp): reqExecutions for the
  // account with the commission reports; the account's P&L from the
  // subscription opened at connect (a fresh reqPnL for another account)
  // and reqPnLSingle for each position.
  Result<FillReport> get_fills(const FillQuery& query) const override;
  Result<PnlReport> get_pnl() const override;

  // Replaces the account that later polls and orders use; not checked
  // against the managed accounts.
  Result<void> switch_account(const std::string& account_id) const override;
  std::string broker_name() const override;
  // Sets the shutdown flag and drops the handle's client reference; the
  // connection closes when no request still holds one. Final.
  void disconnect() const override;

  // A new reference to the client, or "IBKR client disconnected".
  Result<std::shared_ptr<tws::Client>> client() const;
  // A copy of the current account id.
  std::string account_id() const;
  // Orders go to the chosen managed account; an empty id names none.
  std::optional<std::string> order_account_id() const override;
  // account.id as configured, managed or not.
  std::optional<std::string> configured_account_id() const override { return configured_account_; }
  const ShutdownFlag& shutdown_flag() const { return shutdown_; }
  QuoteDesk& quote_desk() const { return *quotes_; }
  // Where the highest order id used is kept across runs; each order id is
  // written there before its order goes out.
  void keep_order_ids_in(OrderIdFloor floor) const;
  // The account P&L subscription the stream reads, for get_pnl to share.
  void share_account_pnl(std::shared_ptr<AccountPnlFeed> feed) const;
  std::shared_ptr<AccountPnlFeed> account_pnl() const;

 private:
  // The TWS order a request asks for, on the handle's account.
  Result<tws::StockOrder> stock_order(const OrderRequest& request) const;
  // Places `order` under the client's next order id: "Order {} submitted".
  Result<OrderAck> submit(tws::Client& client, const tws::StockOrder& order,
                          const std::string& client_ref) const;
  // The entry with its take-profit (LMT) and stop-loss (STP) children: the
  // children name the entry as parent and share an OCA group; TWS holds
  // every order until the last one transmits. If one cannot be sent, the
  // ones before it are cancelled.
  Result<OrderAck> submit_bracket(tws::Client& client, const tws::StockOrder& entry,
                                  const Protection& protection,
                                  const std::string& client_ref) const;

  const ShutdownFlag shutdown_;
  const std::optional<std::string> configured_account_;
  const std::unique_ptr<QuoteDesk> quotes_ = std::make_unique<QuoteDesk>();
  mutable std::mutex client_mutex_;
  mutable std::shared_ptr<tws::Client> client_;  // empty once disconnected
  mutable std::shared_mutex account_mutex_;
  mutable std::string account_id_;
  mutable std::mutex floor_mutex_;  // never held with another lock
  mutable std::optional<OrderIdFloor> order_id_floor_;
  mutable std::mutex pnl_feed_mutex_;
  mutable std::shared_ptr<AccountPnlFeed> pnl_feed_;
};

}  // namespace vexmoor::ibkr
