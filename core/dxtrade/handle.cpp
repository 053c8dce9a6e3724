/*
 * Sets up the session state and guards its two changing parts, the cookie jar and the selected
 * account id, each with its own mutex. The methods are const, yet an account switch writes both
 * parts, which are mutable for that reason. The getters hand out copies, so a caller never holds a
 * reference into guarded state.
 */
#include "dxtrade/handle.hpp"

#include "dxtrade/auth.hpp"
#include "dxtrade/headers.hpp"

namespace vexmoor::dxtrade {

DxTradeHandle::DxTradeHandle(std::string base_url, std::string csrf_token, std::string tracking_id,
                             std::unique_ptr<net::HttpClient> http_client, CookieJar cookies,
                             std::optional<std::string> account_id,
                             std::optional<std::string> configured_account,
                             StreamTimings stream_timings)
    : base_url_(std::move(base_url)),
      csrf_token_(std::move(csrf_token)),
      tracking_id_(std::move(tracking_id)),
      http_client_(std::move(http_client)),
      configured_account_(std::move(configured_account)),
      stream_timings_(stream_timings),
      cookies_(std::move(cookies)),
      account_id_(std::move(account_id)) {}

net::HeaderList DxTradeHandle::auth_headers() const {
  std::string cookie;
  {
    // The lock covers only the rendering of the cookies to text; the other three header inputs are
    // const and need none.
    std::lock_guard lock(cookies_mutex_);
    cookie = cookies_.to_header_string();
  }
  return json_headers(JsonHeaderSet::Auth,
                      {base_url_, csrf_token_, tracking_id_, std::move(cookie)});
}

Result<void> DxTradeHandle::switch_account(const std::string& account_id) const {
  {
    // Requests building their headers meanwhile wait for the switch's cookies.
    std::lock_guard lock(cookies_mutex_);
    auto switched =
        auth::switch_account(*http_client_, base_url_, csrf_token_, account_id, cookies_);
    // A refused switch leaves here, so account_id_ still names the account selected before.
    if (!switched) return switched;
  }
  // The block above has ended, which releases the cookie lock before this one is taken.
  std::lock_guard lock(account_mutex_);
  account_id_ = account_id;
  return {};
}

std::string DxTradeHandle::broker_name() const { return "dxtrade"; }

std::optional<std::string> DxTradeHandle::account_id() const {
  std::lock_guard lock(account_mutex_);
  return account_id_;
}

CookieJar DxTradeHandle::cookies() const {
  std::lock_guard lock(cookies_mutex_);
  return cookies_;
}

}  // namespace vexmoor::dxtrade
