// Logging in to the platform and opening the session's stream.
#include "vexmoor/dxtrade/connect.hpp"

#include <thread>

#include <fmt/format.h>

#include "dxtrade/auth.hpp"
#include "dxtrade/connect_options.hpp"
#include "dxtrade/handle.hpp"
#include "dxtrade/headers.hpp"
#include "vexmoor/account_choice.hpp"
#include "vexmoor/log.hpp"

namespace vexmoor::dxtrade {
namespace {

std::string without_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// A live account needs allow_live; an account not known to be paper counts
// as live.
Result<void> check_live_account(const HandshakeResult& stream) {
  const AppState& state = stream.state;
  if (!state.current_account) return Error::live_account_guard("unknown", std::nullopt);
  if (state.current_account->paper == true) return {};
  if (stream.account_from_envelope && !state.current_account->paper) {
    return Error::live_account_unstated(state.current_account->id);
  }
  return Error::live_account_guard(state.current_account->id, state.current_account->paper);
}

}  // namespace

Result<BrokerSession> connect(const Config& config, const ConnectOptions& options) {
  net::HttpClientOptions http_options{kUserAgent};
  http_options.request_timeout = options.request_timeout;
  auto http_client = std::make_unique<net::HttpClient>(std::move(http_options));
  const std::string base_url = without_trailing_slashes(config.broker.base_url);
  const std::optional<std::string> configured_account = config.account.id;
  const bool allow_live = config.account.allow_live;

  const CredentialStore& store =
      options.credentials != nullptr ? *options.credentials : system_credential_store();
  auto login = read_broker_login(config, store);
  if (!login) return std::move(login).error();

  CookieJar cookies;
  auto page = auth::fetch_start_page(*http_client, base_url, cookies);
  if (!page) return std::move(page).error();
  const std::string csrf_token = auth::extract_csrf_token(*page);
  if (auto logged_in = auth::login(*http_client, base_url, login->username, login->password,
                                   config.broker.vendor, cookies);
      !logged_in) {
    return std::move(logged_in).error();
  }

  auto opened = handshake(base_url, cookies.to_header_string(), options.stream_timings,
                          options.max_stream_message_bytes);
  if (!opened) return std::move(opened).error();
  HandshakeResult stream = std::move(*opened);

  const std::optional<std::string> chosen_account =
      configured_account ? configured_account : stream.state.current_account_id();
  if (chosen_account) {
    const std::optional<std::string> current = stream.state.current_account_id();
    const bool new_stream_needed = !current || *current != *chosen_account;
    // Sent even when the account already is the current one.
    if (auto switched =
            auth::switch_account(*http_client, base_url, csrf_token, *chosen_account, cookies);
        !switched) {
      return std::move(switched).error();
    }
    std::this_thread::sleep_for(options.switch_wait);
    if (new_stream_needed) {
      if (stream.connection) (void)stream.connection->close();
      // The switch may have changed the cookies the stream is opened with.
      auto reopened = handshake(base_url, cookies.to_header_string(), options.stream_timings,
                                options.max_stream_message_bytes);
      if (!reopened) return std::move(reopened).error();
      stream = std::move(*reopened);
    }
  }

  // A refused switch leaves the reports on the platform's current account,
  // but nothing is traded there (trading_account).
  if (auto mismatch = account_mismatch(configured_account, stream.state))
    log::write(mismatch_notice(*mismatch));

  if (!allow_live) {
    if (auto guard = check_live_account(stream); !guard) return std::move(guard).error();
  }

  auto handle = std::make_shared<DxTradeHandle>(
      base_url, csrf_token, stream.tracking_id, std::move(http_client), std::move(cookies),
      configured_account ? configured_account : stream.state.current_account_id(),
      configured_account, options.stream_timings);
  return BrokerSession{
      std::move(stream.state), std::move(handle),
      std::make_unique<DxTradeStreamer>(std::move(stream.connection), options.stream_timings)};
}

Result<BrokerSession> connect(const Config& config) { return connect(config, ConnectOptions{}); }

}  // namespace vexmoor::dxtrade
