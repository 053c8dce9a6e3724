// Connecting to TWS / IB Gateway: the client id, the account choice, the
// live-account guard, the first snapshots and the two subscriptions.
#include "vexmoor/ibkr/connect.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "ibkr/connect_failure.hpp"
#include "ibkr/connect_options.hpp"
#include "ibkr/handle.hpp"
#include "ibkr/order_id_floor.hpp"
#include "ibkr/snapshots.hpp"
#include "ibkr/streamer.hpp"
#include "ibkr/types.hpp"
#include "vexmoor/account_choice.hpp"
#include "vexmoor/supervisor.hpp"

namespace vexmoor::ibkr {

namespace {

constexpr std::string_view kDefaultGatewayAddress = "127.0.0.1:4002";
constexpr std::int32_t kDefaultClientId = 2001;
// How many client ids one connect tries while TWS answers that the id is in
// use (error 326): another program, or a `watch` of ours, holds it.
constexpr int kClientIdsTried = 8;

// Added to the configured client id, one more for every connect of the
// process, so that a reconnect is never refused as a duplicate client id.
std::atomic<std::int32_t> CLIENT_ID_OFFSET{0};

std::int32_t take_client_id(std::int32_t base) {
  const std::int32_t offset = CLIENT_ID_OFFSET.fetch_add(1);
  // Wraps instead of overflowing for a base near the 32-bit limit.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(base) +
                                   static_cast<std::uint32_t>(offset));
}

const std::string& choose_account(const std::vector<std::string>& managed,
                                  const std::optional<std::string>& configured) {
  if (configured) {
    const auto found = std::find(managed.begin(), managed.end(), *configured);
    if (found != managed.end()) return *found;
  }
  return managed.front();
}

AppState initial_state(const std::vector<std::string>& managed, const std::string& chosen) {
  event::Accounts accounts;
  for (const auto& identifier : managed) accounts.accounts.push_back(account_from_ibkr(identifier));
  accounts.current = account_from_ibkr(chosen);
  AppState state;
  state.apply(std::move(accounts));
  return state;
}

// The accounts are in the currency their summary gives them; only without
// one do they stay in the USD that account_from_ibkr assumes.
void set_currencies(AppState& state, const std::map<std::string, std::string>& currencies) {
  const auto set = [&](Account& account) {
    if (const auto found = currencies.find(account.id); found != currencies.end())
      account.currency = found->second;
  };
  for (Account& account : state.accounts) set(account);
  if (state.current_account) set(*state.current_account);
}

// Positions, open orders and metrics, each waited for before the next. A
// failed fetch has said so and adds what it collected, like an empty one.
// Returns the open order reports, from which the stream's order list starts
// (made when a stream starts, not copied from the state's).
OrderReports apply_snapshots(tws::Client& client, const std::string& account_id, AppState& state) {
  auto positions = fetch_positions(client, account_id).value;
  if (!positions.empty()) state.apply(event::Positions{account_id, std::move(positions)});
  auto reports = fetch_open_order_reports(client).value;
  if (auto orders = orders_from_reports(reports); !orders.empty()) {
    state.apply(event::Orders{account_id, std::move(orders)});
  }
  auto summary = fetch_account_summary_with_currencies(client, account_id).value;
  if (summary.metrics) state.apply(event::AccountMetrics{std::move(*summary.metrics), account_id});
  set_currencies(state, summary.currencies);
  return reports;
}

}  // namespace

Result<BrokerSession> connect(const Config& config, const ConnectOptions& options) {
  const std::string address =
      config.broker.gateway_address.value_or(std::string(kDefaultGatewayAddress));
  const std::int32_t base_client_id = config.broker.client_id.value_or(kDefaultClientId);
  std::int32_t client_id = take_client_id(base_client_id);
  log::write(fmt::format("[ibkr] connecting to {} with client_id={}\n", address, client_id));

  auto connected = tws::Client::connect(address, client_id, options.client);
  for (int tried = 1;
       !connected && connected.failure().code == kClientIdInUseCode && tried < kClientIdsTried;
       ++tried) {
    const std::int32_t next = take_client_id(base_client_id);
    log::write(fmt::format("[ibkr] client_id={} is in use (TWS error {}): trying client_id={}\n",
                           client_id, kClientIdInUseCode, next));
    client_id = next;
    connected = tws::Client::connect(address, client_id, options.client);
  }
  if (!connected) {
    Error failed =
        Error::config(connection_failure_text(address, client_id, connected.failure().text));
    // The gateway's own refusal at the handshake (326: client id in use,
    // here for every id tried).
    if (connected.failure().code != 0) {
      return std::move(failed)
          .with_code(ErrorCode::Refused)
          .with_broker_code(connected.failure().code);
    }
    return std::move(failed).with_code(ErrorCode::Unavailable);
  }
  std::shared_ptr<tws::Client> client = std::move(*connected);
  log::write(
      fmt::format("[ibkr] connected successfully (server_version={})\n", client->server_version()));

  auto managed = client->managed_accounts();
  // A gateway that is starting or restarting answers so: worth another try.
  if (!managed) {
    return Error::config(fmt::format("Failed to get managed accounts: {}", managed.failure().text))
        .with_code(ErrorCode::Unavailable);
  }
  if (managed->empty())
    return Error::config("No managed accounts returned by TWS").with_code(ErrorCode::Unavailable);
  const std::string account_id = choose_account(*managed, config.account.id);

  AppState state = initial_state(*managed, account_id);
  // An account.id the login does not manage leaves the reports on the first
  // managed account, but nothing is traded there (trading_account).
  if (auto mismatch = account_mismatch(config.account.id, state)) {
    log::write(mismatch_notice(*mismatch));
  }
  if (!config.account.allow_live && state.current_account && state.current_account->paper != true) {
    return Error::live_account_guard(state.current_account->id, state.current_account->paper);
  }

  OrderReports open_orders = apply_snapshots(*client, account_id, state);

  auto order_updates = client->order_updates();
  if (!order_updates) {
    return Error::config(
               fmt::format("Failed to start order update stream: {}", order_updates.failure().text))
        .with_code(ErrorCode::Unavailable);
  }
  auto pnl = client->pnl(account_id);
  if (!pnl) {
    return Error::config(fmt::format("Failed to start P&L stream: {}", pnl.failure().text))
        .with_code(ErrorCode::Unavailable);
  }

  // Ids this program used through this gateway and client id stay used,
  // whatever a restarted gateway's nextValidId says.
  OrderIdFloor floor = OrderIdFloor::open(address, client_id);
  if (floor.highest() > 0) client->reserve_ids_below(floor.highest() + 1);

  auto shutdown = std::make_shared<std::atomic<bool>>(false);
  auto handle =
      std::make_shared<IbkrHandle>(std::move(client), account_id, shutdown, config.account.id);
  handle->keep_order_ids_in(std::move(floor));
  auto streamer =
      std::make_unique<IbkrStreamer>(std::move(*order_updates), std::move(*pnl), handle,
                                     std::move(shutdown), options.timing, std::move(open_orders));
  return BrokerSession{std::move(state), std::move(handle), std::move(streamer)};
}

Result<BrokerSession> connect(const Config& config) { return connect(config, ConnectOptions{}); }

}  // namespace vexmoor::ibkr
