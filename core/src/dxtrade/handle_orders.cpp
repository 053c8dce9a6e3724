// Order entry on the DXtrade handle: place, cancel, close.
#include <fmt/format.h>

#include "dxtrade/handle.hpp"
#include "dxtrade/order_body.hpp"
#include "dxtrade/request_id.hpp"
#include "net/url_query.hpp"
#include "text.hpp"
#include "vexmoor/log.hpp"

namespace vexmoor::dxtrade {
namespace {

// Every request here acts on the account: none may reach the platform twice.
constexpr bool kAtMostOnce = true;

// The body of a successful answer, which the caller gets back as it came.
Result<std::string> answer_text(Result<net::HttpResponse> response) {
  if (!response) return std::move(response).error();
  return response->text();
}

}  // namespace

Result<std::string> DxTradeHandle::place_order(
    const std::string& symbol, const std::string& side, double quantity,
    const std::string& order_type, std::optional<double> limit_price,
    const std::string& time_in_force, const std::optional<std::string>& position_effect,
    const std::optional<std::string>& instrument_id) const {
  const std::optional<std::string> account = account_id();
  const std::string id = request_id(random_uuid(), tracking_id_);
  auto payload = order_body({symbol, side, quantity, order_type, limit_price, time_in_force,
                             position_effect, instrument_id},
                            account, id);
  if (!payload) return std::move(payload).error();
  const net::HeaderList headers = auth_headers();
  log::write(fmt::format("[order] payload: {}\n", *payload));

  // The web page asks for the order's prospective metrics first; whatever the
  // answer, the order itself follows.
  const std::string precheck_url = base_url_ + "/api/prospectiveMetrics/orders/single";
  log::write(fmt::format("[order] POST {} (pre-check)\n", precheck_url));
  auto precheck = http_client_->send({net::HttpMethod::Post, precheck_url, headers, *payload, kAtMostOnce});
  if (precheck) {
    auto text = precheck->text();
    log::write(fmt::format("[order] pre-check response: {}\n",
                           text::first_chars(text ? *text : std::string(), 500)));
  } else {
    log::write(fmt::format("[order] pre-check failed (continuing): {}\n", precheck.error().text()));
  }

  const std::string order_url = base_url_ + "/api/orders/single";
  log::write(fmt::format("[order] POST {} (order)\n", order_url));
  return answer_text(
      http_client_->send({net::HttpMethod::Post, order_url, headers, std::move(*payload), kAtMostOnce}));
}

Result<std::string> DxTradeHandle::cancel_order(const std::string& account_id,
                                                const std::string& order_chain_id) const {
  const std::string url = base_url_ + "/api/orders/cancel?accountId=" +
                          net::encode_query_value(account_id) +
                          "&orderChainId=" + net::encode_query_value(order_chain_id);
  return answer_text(
      http_client_->send({net::HttpMethod::Delete, url, auth_headers(), std::nullopt, kAtMostOnce}));
}

Result<std::string> DxTradeHandle::close_position(const std::string& position_code,
                                                  const std::string& symbol) const {
  const std::optional<std::string> account = account_id();
  const std::string id = request_id(random_uuid(), uuid_text(random_uuid()));
  auto body = close_body({{account, position_code, symbol}, id});
  if (!body) return std::move(body).error();
  return answer_text(http_client_->send({net::HttpMethod::Post, base_url_ + "/api/positions/close",
                                         auth_headers(), std::move(*body), kAtMostOnce}));
}

}  // namespace vexmoor::dxtrade
