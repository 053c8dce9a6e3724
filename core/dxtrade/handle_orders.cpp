// Order entry on the DXtrade handle: place, cancel, close, and what the
// platform offers.
#include <fmt/format.h>

#include "base/text.hpp"
#include "dxtrade/handle.hpp"
#include "dxtrade/order_answer.hpp"
#include "dxtrade/order_body.hpp"
#include "dxtrade/request_id.hpp"
#include "net/url_query.hpp"
#include "vexmoor/dxtrade/connect.hpp"
#include "vexmoor/log.hpp"

namespace vexmoor::dxtrade {
namespace {

// Every request here acts on the account: none may reach the platform twice.
constexpr bool kAtMostOnce = true;

// The answer as an acknowledgement. A refusal keeps its display text and
// carries the platform's reason when the body gives one.
Result<OrderAck> acknowledged(Result<net::HttpResponse> response, std::string client_ref) {
  if (!response) return std::move(response).error();
  if (response->status >= 400) {
    Error refused = net::error_for_status(*response).error();
    const auto body = response->text();
    if (body && response->status < 500) {
      if (auto reason = refusal_reason(*body))
        return std::move(refused).with_broker_reason(std::move(*reason));
    }
    return refused;
  }
  auto body = response->text();
  if (!body) return std::move(body).error();
  return order_ack(std::move(*body), std::move(client_ref));
}

}  // namespace

std::string DxTradeHandle::new_client_ref() const {
  return request_id(random_uuid(), tracking_id_);
}

Result<OrderAck> DxTradeHandle::place(const OrderRequest& request) const {
  if (request.type == OrderType::TrailingStop) {
    return Error::config(
               fmt::format(
                   "TRAILING_STOP orders are not offered by DXtrade: it offers {}; nothing sent",
                   offered_types_text(capabilities())))
        .with_code(ErrorCode::Unsupported);
  }
  const std::optional<std::string> account = account_id();
  const std::string id = request.client_ref.empty() ? new_client_ref() : request.client_ref;
  auto payload = order_body(request, account, id);
  if (!payload) return std::move(payload).error();
  const net::HeaderList headers = auth_headers();
  log::write(fmt::format("[order] payload: {}\n", *payload));

  // The web page asks for the order's prospective metrics first; whatever the
  // answer, the order itself follows.
  const std::string precheck_url = base_url_ + "/api/prospectiveMetrics/orders/single";
  log::write(fmt::format("[order] POST {} (pre-check)\n", precheck_url));
  auto precheck =
      http_client_->send({net::HttpMethod::Post, precheck_url, headers, *payload, kAtMostOnce});
  if (precheck) {
    auto text = precheck->text();
    log::write(fmt::format("[order] pre-check response: {}\n",
                           text::first_chars(text ? *text : std::string(), 500)));
  } else {
    log::write(fmt::format("[order] pre-check failed (continuing): {}\n", precheck.error().text()));
  }

  const std::string order_url = base_url_ + "/api/orders/single";
  log::write(fmt::format("[order] POST {} (order)\n", order_url));
  return acknowledged(http_client_->perform({net::HttpMethod::Post, order_url, headers,
                                             std::move(*payload), kAtMostOnce}),
                      id);
}

Result<OrderAck> DxTradeHandle::cancel(const std::string& account_id,
                                       const std::string& order_chain_id) const {
  const std::string url = base_url_ +
                          "/api/orders/cancel?accountId=" + net::encode_query_value(account_id) +
                          "&orderChainId=" + net::encode_query_value(order_chain_id);
  return acknowledged(http_client_->perform({net::HttpMethod::Delete, url, auth_headers(),
                                             std::nullopt, kAtMostOnce}),
                      {});
}

Result<OrderAck> DxTradeHandle::close(const std::string& position_code,
                                      const std::string& symbol) const {
  const std::optional<std::string> account = account_id();
  const std::string id = request_id(random_uuid(), uuid_text(random_uuid()));
  auto body = close_body({{account, position_code, symbol}, id});
  if (!body) return std::move(body).error();
  return acknowledged(
      http_client_->perform({net::HttpMethod::Post, base_url_ + "/api/positions/close",
                             auth_headers(), std::move(*body), kAtMostOnce}),
      id);
}

BrokerCapabilities DxTradeHandle::capabilities() const { return dxtrade::capabilities(); }

BrokerCapabilities capabilities() {
  BrokerCapabilities offered;
  offered.display_name = "DXtrade";
  offered.orders_carry_instrument_id = true;
  offered.orders_use_looked_up_symbol = false;  // the instrument id names it
  offered.positions_on_request = false;         // the stream pushes every change
  offered.stream_lists_complete = true;
  offered.order_types = {OrderType::Market, OrderType::Limit, OrderType::Stop,
                         OrderType::StopLimit};
  offered.times_in_force = {TimeInForce::Day, TimeInForce::Gtc, TimeInForce::Ioc};
  // No public client has a working modify through the web page's requests.
  offered.modify = false;
  offered.close_request = true;
  offered.quote_subscription = true;
  offered.attached_protection = true;  // the order body's stopLoss and takeProfit
  offered.order_history_on_stream = true;
  offered.fills_and_pnl = true;
  offered.fills_from_stream_orders = true;
  offered.quiet_interval = std::chrono::milliseconds(5000);  // the stream's read time-out
  return offered;
}

}  // namespace vexmoor::dxtrade
