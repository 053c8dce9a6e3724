// The DXtrade web session after login, and the broker requests made on it.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dxtrade/cookie_jar.hpp"
#include "dxtrade/stream.hpp"
#include "net/http_client.hpp"
#include "vexmoor/broker.hpp"

namespace vexmoor::dxtrade {

class DxTradeHandle final : public BrokerHandle {
 public:
  DxTradeHandle(std::string base_url, std::string csrf_token, std::string tracking_id,
                std::unique_ptr<net::HttpClient> http_client, CookieJar cookies,
                std::optional<std::string> account_id,
                std::optional<std::string> configured_account = std::nullopt,
                StreamTimings stream_timings = {});

  // The header list of every JSON request after login; the cookie string is
  // taken under the cookie lock at the time of the call.
  net::HeaderList auth_headers() const;

  // Order entry (handle_orders.cpp): the pre-check and the order, the
  // cancel and the close each on a connection of their own.
  Result<OrderAck> place(const OrderRequest& request) const override;
  Result<OrderAck> cancel(const std::string& account_id,
                          const std::string& order_chain_id) const override;
  Result<OrderAck> close(const std::string& position_code,
                         const std::string& symbol) const override;
  BrokerCapabilities capabilities() const override;
  // "gwt-uid-NNNN-<tracking id>", the platform page's request id.
  std::string new_client_ref() const override;
  Result<std::vector<SymbolSuggest>> search_symbol(const std::string& text) const override;
  Result<Instrument> get_instrument_info(const std::string& symbol) const override;
  Result<void> switch_account(const std::string& account_id) const override;
  Result<void> subscribe_quotes(const std::vector<std::string>& symbols) const override;
  std::string broker_name() const override;
  Result<void> request_order_history(std::int64_t from_ms, std::int64_t to_ms) const override;
  Result<void> request_past_orders(std::int64_t from_ms, std::int64_t to_ms) const override;
  // Fills and P&L (handle_reports.cpp), from what the platform's stream
  // shows, read on a stream connection of the handle's own: fills from the
  // filled orders of its first burst and of the order history asked for;
  // P&L from the account metrics and the position metrics of the burst.
  Result<FillReport> get_fills(const FillQuery& query) const override;
  Result<PnlReport> get_pnl() const override;

  const std::string& base_url() const { return base_url_; }
  const std::string& csrf_token() const { return csrf_token_; }
  const std::string& tracking_id() const { return tracking_id_; }
  // Copies taken under their locks.
  std::optional<std::string> account_id() const;
  std::optional<std::string> order_account_id() const override { return account_id(); }
  // account.id as configured, whether the platform took the switch or not.
  std::optional<std::string> configured_account_id() const override { return configured_account_; }
  CookieJar cookies() const;

 private:
  // These five never change after connect and are read without a lock.
  const std::string base_url_;
  const std::string csrf_token_;
  const std::string tracking_id_;
  const std::unique_ptr<net::HttpClient> http_client_;
  const std::optional<std::string> configured_account_;
  const StreamTimings stream_timings_;  // of the stream connections get_fills and get_pnl open

  // Two separate locks; no operation holds both. The cookie lock is held for
  // the whole account switch request, nowhere else during a request.
  mutable std::mutex cookies_mutex_;
  mutable CookieJar cookies_;
  mutable std::mutex account_mutex_;
  mutable std::optional<std::string> account_id_;
};

}  // namespace vexmoor::dxtrade
