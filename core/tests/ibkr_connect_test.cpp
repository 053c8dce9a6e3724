// Connecting to tws-sim: client ids, account choice, the live-account guard,
// the first snapshots and the failures with their hints.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "ibkr/connect_options.hpp"
#include "ibkr/types.hpp"
#include "ibkr_test_support.hpp"

namespace vexmoor::ibkr {
namespace {

using namespace std::chrono_literals;
using test::LineCollector;
using test::TwsSim;

// Gives the request names in the order the simulator recorded them, so a test can check the
// sequence as well as the set.
std::vector<std::string> request_names(const TwsSim& sim) {
  std::vector<std::string> names;
  for (const auto& request : sim.requests()) names.push_back(request["name"]);
  return names;
}

// The count of client ids belongs to the process, not to the session. Each session here ends with
// its loop pass, yet the next connect still takes a new id.
TEST(IbkrConnect, ClientIdGrowsByOneForEachConnect) {
  const auto sim = TwsSim::start(R"({"managed_accounts": ["DU1"]})");
  ASSERT_TRUE(sim);
  Config config = sim->config();
  config.broker.client_id = 7;
  LineCollector lines;
  std::vector<std::int64_t> used;
  for (int i = 0; i < 3; ++i) {
    auto session = connect(config, test::test_options());
    ASSERT_TRUE(session.ok()) << session.error().display();
  }
  // The ids are read from what the gateway received, so the log lines further down are checked
  // against them and not against themselves.
  for (const auto& start : sim->requests_named("startApi"))
    used.push_back(start["fields"]["clientId"]);
  ASSERT_EQ(used.size(), 3u);
  // A fresh process starts at the base itself; earlier connects of this
  // process may have raised it.
  EXPECT_GE(used[0], 7);
  // Only the steps are exact. If the first connect used 9, the next two must use 10 and 11.
  EXPECT_EQ(used[1], used[0] + 1);
  EXPECT_EQ(used[2], used[0] + 2);
  const std::string address = sim->address();
  EXPECT_EQ(lines.lines(),
            (std::vector<std::string>{
                fmt::format("[ibkr] connecting to {} with client_id={}\n", address, used[0]),
                "[ibkr] connected successfully (server_version=176)\n",
                fmt::format("[ibkr] connecting to {} with client_id={}\n", address, used[1]),
                "[ibkr] connected successfully (server_version=176)\n",
                fmt::format("[ibkr] connecting to {} with client_id={}\n", address, used[2]),
                "[ibkr] connected successfully (server_version=176)\n",
            }));
}

// Another program (or a watch of ours) holds the client id: connect moves
// on to the next ones, saying so, up to eight ids in all.
TEST(IbkrConnect, AClientIdInUseMovesOnToTheNextIds) {
  const auto sim = TwsSim::start(R"({"managed_accounts": ["DU1"]})");
  ASSERT_TRUE(sim);
  Config config = sim->config();
  config.broker.client_id = 6000;
  std::int64_t first = 0;
  {
    // The process-wide count depends on which tests ran before, so a throwaway connect finds it
    // out. Its session ends with this block, and the next connect will start at the id after it.
    auto probe = connect(config, test::test_options());  // shows where this process's ids stand
    ASSERT_TRUE(probe.ok()) << probe.error().display();
    first = sim->requests_named("startApi").back()["fields"]["clientId"].get<std::int64_t>() + 1;
  }
  std::vector<std::shared_ptr<tws::Client>> holders;
  // Takes the next two ids with the bare client, which is given its id directly and so leaves the
  // count of connect() alone. With first = 6001, ids 6001 and 6002 are taken and 6003 is the one
  // that must succeed.
  for (std::int64_t id = first; id < first + 2; ++id) {
    auto held =
        tws::Client::connect(sim->address(), static_cast<int>(id), test::test_options().client);
    ASSERT_TRUE(held.ok()) << held.failure().text;
    // The clients must outlive the connect below, since a released one would close its connection
    // and free its id.
    holders.push_back(*held);
  }
  LineCollector lines;
  auto session = connect(config, test::test_options());
  ASSERT_TRUE(session.ok()) << session.error().display();
  // The session's own client must hold the id that worked, not the one the connect began with.
  EXPECT_EQ(test::ibkr_handle(*session).client()->get()->client_id(), first + 2);
  const std::string address = sim->address();
  EXPECT_EQ(lines.lines(),
            (std::vector<std::string>{
                fmt::format("[ibkr] connecting to {} with client_id={}\n", address, first),
                fmt::format("[ibkr] client_id={} is in use (TWS error 326): trying client_id={}\n",
                            first, first + 1),
                fmt::format("[ibkr] client_id={} is in use (TWS error 326): trying client_id={}\n",
                            first + 1, first + 2),
                "[ibkr] connected successfully (server_version=176)\n",
            }));
}

// The simulator refuses every id here, so the search has to stop by itself. The error keeps the
// broker's code 326, so a caller can tell the cause without reading the text.
TEST(IbkrConnect, EveryClientIdInUseFailsAfterEightTries) {
  const auto sim = TwsSim::start(R"({"failure": {"mode": "client_id_in_use"}})");
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto session = connect(sim->config(), test::test_options());
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error().code(), ErrorCode::Refused);
  EXPECT_EQ(session.error().broker_code(), 326);
  const auto starts = sim->requests_named("startApi");
  ASSERT_EQ(starts.size(), 8u);
  // The start of the range depends on earlier connects in this process, so the eight ids are
  // checked relative to the first one.
  const std::int64_t first = starts.front()["fields"]["clientId"];
  for (std::size_t i = 0; i < starts.size(); ++i) {
    EXPECT_EQ(starts[i]["fields"]["clientId"], first + static_cast<std::int64_t>(i));
  }
  // The message names the last id tried, which is seven after the first.
  EXPECT_TRUE(session.error().text().starts_with(fmt::format(
      "Failed to connect to TWS/Gateway at {} (client_id={}): ", sim->address(), first + 7)))
      << session.error().text();
  EXPECT_EQ(lines.lines().size(), 8u);  // connecting, then one line per id in use
}

// Without a configured account, or with one the login does not manage, the first managed account
// is shown. The match is exact, so du222 does not find DU222 and falls back to DU111.
TEST(IbkrConnect, ChoosesTheConfiguredAccountWhenManaged) {
  const auto sim = TwsSim::start(R"({"managed_accounts": ["DU111", "DU222"]})");
  ASSERT_TRUE(sim);
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "DU111"}, {"DU222", "DU222"}, {"DU999", "DU111"}, {"du222", "DU111"}};
  for (const auto& [configured, chosen] : cases) {
    LineCollector lines;
    auto session = connect(sim->config(configured), test::test_options());
    ASSERT_TRUE(session.ok()) << session.error().display();
    ASSERT_TRUE(session->state.current_account);
    EXPECT_EQ(session->state.current_account->id, chosen) << configured.value_or("(none)");
    EXPECT_EQ(test::ibkr_handle(*session).account_id(), chosen);
    ASSERT_EQ(session->state.accounts.size(), 2u);
    EXPECT_EQ(session->state.accounts[0].id, "DU111");
    // The DU prefix is all the scenario gives to mark this as a paper account.
    EXPECT_EQ(session->state.accounts[1].paper, true);
    // The configured id is returned as written, even when another account is shown: with DU999 the
    // session shows DU111 but still reports DU999.
    EXPECT_EQ(session->handle->broker_name(), "ibkr");
    // An account.id the login does not manage is said once, and kept for
    // the order refusal.
    EXPECT_EQ(session->handle->configured_account_id(), configured);
    const std::string notice = fmt::format(
        "[account] Configured account {} is not in use: showing DU111 (the login offers DU111, "
        "DU222); "
        "nothing will be traded until account.id names an account the login can switch to\n",
        configured.value_or(""));
    // No setting at all counts as managed, because there is nothing to complain about. DU222 was
    // chosen as asked and gives no notice, while DU999 ended up as DU111 and must give exactly
    // one.
    const bool managed = !configured || configured == chosen;
    const std::vector<std::string> said = lines.lines();
    EXPECT_EQ(std::count(said.begin(), said.end(), notice), managed ? 0 : 1)
        << configured.value_or("(none)");
  }
}

// Each account is in the currency of its NetLiquidation row; USD only when
// no row says.
TEST(IbkrConnect, AccountsTakeTheCurrencyOfTheirSummary) {
  // DU333 has a NetLiquidation row without a currency, which makes it the case for the USD
  // fallback. The other two have different currencies, so a mix-up between accounts would show.
  const auto sim = TwsSim::start(R"({
    "managed_accounts": ["DU111", "DU222", "DU333"],
    "account_summary": {
      "DU111": {"rows": [{"tag": "AccountType", "value": "INDIVIDUAL"},
                         {"tag": "NetLiquidation", "value": "250000.5", "currency": "EUR"},
                         {"tag": "TotalCashValue", "value": "100", "currency": "EUR"}]},
      "DU222": {"rows": [{"tag": "NetLiquidation", "value": "5", "currency": "CHF"}]},
      "DU333": {"rows": [{"tag": "NetLiquidation", "value": "5"}]}
    }
  })");
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto session = connect(sim->config("DU111"), test::test_options());
  ASSERT_TRUE(session.ok()) << session.error().display();
  ASSERT_TRUE(session->state.current_account);
  EXPECT_EQ(session->state.current_account->currency, "EUR");
  ASSERT_EQ(session->state.accounts.size(), 3u);
  // All accounts get their currency at connect, not only the chosen one.
  EXPECT_EQ(session->state.accounts[0].currency, "EUR");
  EXPECT_EQ(session->state.accounts[1].currency, "CHF");
  EXPECT_EQ(session->state.accounts[2].currency, "USD");
  ASSERT_TRUE(session->state.metrics);
  EXPECT_EQ(session->state.metrics->net_liquidation, 250000.5);
}

// With no account configured, the first managed one is chosen, and here that is a live one. The
// paper account DU1 behind it does not help: the guard looks at the chosen account and does not
// move on to another.
TEST(IbkrConnect, LiveAccountNeedsAllowLive) {
  const auto sim = TwsSim::start(R"({"managed_accounts": ["U1234567", "DU1"]})");
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto refused = connect(sim->config(), test::test_options());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), Error::Kind::LiveAccountGuard);
  EXPECT_EQ(refused.error().display(),
            "live account guard: account U1234567 is not a paper account (paperMoney=Some(false)). "
            "Set allow_live = true to trade on live accounts.");
  // Refused before any snapshot was asked for.
  EXPECT_TRUE(sim->requests_named("reqPositions").empty());

  // The same login connects once live accounts are allowed, and the account is still marked as not
  // being a paper one.
  auto accepted = connect(sim->config(std::nullopt, true), test::test_options());
  ASSERT_TRUE(accepted.ok()) << accepted.error().display();
  EXPECT_EQ(accepted->state.current_account->paper, false);
}

// DU2 has a position and an order of its own to show the difference: positions are kept for the
// chosen account only, while open orders are kept for every account.
TEST(IbkrConnect, SnapshotsInOrderThenTheSubscriptions) {
  const auto sim = TwsSim::start(R"({
    "managed_accounts": ["DU1", "DU2"],
    "positions": [{"account": "DU1", "conId": 4321, "symbol": "XYZ", "position": -10, "avgCost": 25.5},
                  {"account": "DU2", "conId": 1, "symbol": "AAPL", "position": 1, "avgCost": 1}],
    "open_orders": [{"orderId": 3, "account": "DU2", "symbol": "MSFT", "action": "BUY", "totalQuantity": 1,
                     "orderType": "LMT", "lmtPrice": 10, "status": "Submitted"}],
    "account_summary": {"DU1": {"rows": [{"tag": "NetLiquidation", "value": "1000.5"},
                                         {"tag": "AccountType", "value": "INDIVIDUAL"}]}},
    "pnl": {"accounts": {"DU1": [{"daily": 1}]}}
  })");
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto session = connect(sim->config(), test::test_options());
  ASSERT_TRUE(session.ok()) << session.error().display();

  const AppState& state = session->state;
  ASSERT_EQ(state.positions.size(), 1u);
  // The uid joins account and contract id, so the same contract held in two accounts stays two
  // positions.
  EXPECT_EQ(state.positions[0].uid, "DU1-4321");
  ASSERT_EQ(state.orders.size(), 1u);  // open orders of every account
  EXPECT_EQ(state.orders[0].account, "DU2");
  // Comparing the whole struct also proves that nothing else was filled in: the AccountType row
  // must leave no trace in the metrics.
  AccountMetrics metrics;
  metrics.net_liquidation = 1000.5;
  EXPECT_EQ(state.metrics, metrics);

  // The simulator may record the last request only after connect has returned, so the list is read
  // once reqPnL is known to be in it.
  ASSERT_TRUE(sim->wait_for_requests("reqPnL"));
  std::vector<std::string> names = request_names(*sim);
  // Cancels of finished subscriptions may come at any point after their answer.
  std::erase_if(names, [](const std::string& n) { return n.starts_with("cancel"); });
  EXPECT_EQ(names, (std::vector<std::string>{"startApi", "reqManagedAccts", "reqPositions",
                                             "reqAllOpenOrders", "reqAccountSummary", "reqPnL"}));
  const auto summary = sim->requests_named("reqAccountSummary").at(0)["fields"];
  // The summary is asked for the whole login at once, while the P&L request below names the chosen
  // account.
  EXPECT_EQ(summary["groupName"], "All");
  EXPECT_EQ(summary["tags"], std::string(kAccountSummaryTags));
  const auto pnl = sim->requests_named("reqPnL").at(0)["fields"];
  EXPECT_EQ(pnl["account"], "DU1");
  EXPECT_EQ(pnl["modelCode"], "");
}

// Missing data must stay missing. An account with only a cash row gets metrics with that one
// figure, and one without any rows gets no metrics and no cache entry instead of zeros.
TEST(IbkrConnect, EmptyAccountGivesAccountsAndMetricsOnly) {
  const auto sim = TwsSim::start(R"({
    "managed_accounts": ["DU1"],
    "account_summary": {"DU1": {"rows": [{"tag": "TotalCashValue", "value": "5"}]}}
  })");
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto session = connect(sim->config(), test::test_options());
  ASSERT_TRUE(session.ok()) << session.error().display();
  EXPECT_TRUE(session->state.positions.empty());
  EXPECT_TRUE(session->state.orders.empty());
  ASSERT_TRUE(session->state.metrics);
  EXPECT_EQ(session->state.metrics->cash_without_loan, 5);
  EXPECT_EQ(session->state.metrics_cache.size(), 1u);

  // A second simulator without summary rows covers the case where there is nothing to build
  // metrics from.
  const auto bare = TwsSim::start(R"({"managed_accounts": ["DU1"]})");
  ASSERT_TRUE(bare);
  auto without_summary = connect(bare->config(), test::test_options());
  ASSERT_TRUE(without_summary.ok());
  EXPECT_EQ(without_summary->state.metrics, std::nullopt);
  EXPECT_TRUE(without_summary->state.metrics_cache.empty());
}

// An empty list leaves no account to choose, so the connect has to end in an error before anything
// reads the first entry.
TEST(IbkrConnect, NoManagedAccounts) {
  const auto sim = TwsSim::start(R"({"managed_accounts": []})");
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto session = connect(sim->config(), test::test_options());
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error().kind(), Error::Kind::Config);
  EXPECT_EQ(session.error().text(), "No managed accounts returned by TWS");
}

// The handshake succeeds and then nothing more is answered. Each snapshot has to give up by
// itself, and the session still opens with empty data.
TEST(IbkrConnect, GatewaySilentAfterTheHandshakeFailsEachSnapshotInTime) {
  test::ScriptedGateway gateway("DU1");  // answers no snapshot request
  LineCollector lines;
  auto options = test::test_options();
  // The three snapshots wait one after the other, so with this limit the silent gateway costs the
  // test about 0.6 seconds.
  options.client.answer_timeout = 200ms;
  auto session = connect(gateway.config(), options);
  ASSERT_TRUE(session.ok()) << session.error().display();  // a failed fetch is an empty one
  EXPECT_TRUE(session->state.positions.empty());
  EXPECT_TRUE(session->state.orders.empty());
  EXPECT_EQ(session->state.metrics, std::nullopt);

  const auto said = lines.lines();
  // Two lines for connecting and connected, then one for each failed snapshot, which is why the
  // failures start at index 2.
  ASSERT_EQ(said.size(), 5u);
  const char* const failed[] = {
      "[ibkr] failed to fetch positions: ", "[ibkr] failed to fetch open orders: ",
      "[ibkr] failed to fetch account summary: "};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(said[2 + i].starts_with(failed[i])) << said[2 + i];
    // The message must name the limit that was set, which shows that the option reached the
    // requests.
    EXPECT_NE(said[2 + i].find("within 200 ms"), std::string::npos) << said[2 + i];
  }
}

// Text from the gateway ends up on a terminal, where an escape sequence could change the title or
// clear the screen. Each control character becomes one replacement character, and the printable
// rest stays readable.
TEST(IbkrConnect, GatewayTextInTheLinesHasNoControlCharacters) {
  test::ScriptedGateway gateway(
      "DU1",
      [](const test::ScriptedGateway::Fields& request)
          -> std::vector<test::ScriptedGateway::Fields> {
        // Positions and open orders get an immediate empty answer, so the summary is the only
        // snapshot that fails and its line is the last one.
        if (request[0] == "61") return {{"62", "1"}};  // no positions
        if (request[0] == "16") return {{"53", "1"}};  // no open orders
        // The request's own id is sent back in the error, so that the error reaches the waiting
        // summary request.
        if (request[0] == "62")
          return {{"4", "2", request[2], "322", "refused\x1b]0;owned\x07\x1b[2J", ""}};
        return {};
      });
  LineCollector lines;
  auto session = connect(gateway.config(), test::test_options());
  ASSERT_TRUE(session.ok()) << session.error().display();
  // The refused text holds three control characters, two escapes and a bell, and the line has
  // three replacements in the same places.
  EXPECT_EQ(lines.lines().back(),
            "[ibkr] failed to fetch account summary: TWS error 322: "
            "refused\uFFFD]0;owned\uFFFD\uFFFD[2J\n");
}

// This checks the default values themselves, without connecting. Raising either limit so far that
// the handshake and three answers together pass 60 seconds breaks the test.
TEST(IbkrConnect, DefaultLimitsEndADeadGatewaysConnectWithinAMinute) {
  const ConnectOptions defaults;
  EXPECT_EQ(defaults.client.answer_timeout, kAnswerTimeout);
  // The handshake, then three snapshots that each wait for their answer.
  EXPECT_LE(defaults.client.handshake_timeout + 3 * defaults.client.answer_timeout,
            std::chrono::minutes(1));
}

// Account P&L requests need server version 127, so 126 is just too old. Unlike a failed snapshot,
// which only leaves its data empty, a P&L stream that cannot start fails the whole connect.
TEST(IbkrConnect, ServerWithoutPnlFailsTheConnect) {
  const auto sim = TwsSim::start(R"({"server_version": 126, "managed_accounts": ["DU1"]})");
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto session = connect(sim->config(), test::test_options());
  ASSERT_FALSE(session.ok());
  EXPECT_TRUE(session.error().text().starts_with("Failed to start P&L stream: "))
      << session.error().text();
}

// Nothing listens on the port, so the system refuses the connection before any handshake. The
// error must carry the address, the system's reason and the hint, in that order.
TEST(IbkrConnect, RefusedPortEndsWithTheRunningHint) {
  const std::uint16_t port = test::unused_port();
  Config config;
  config.broker.gateway_address = "127.0.0.1:" + std::to_string(port);
  config.broker.client_id = 40;
  LineCollector lines;
  auto session = connect(config, test::test_options());
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error().kind(), Error::Kind::Config);
  const std::string& text = session.error().text();
  // The client id is left out of the comparison, because it depends on how many connects this
  // process has already made.
  EXPECT_TRUE(text.starts_with(
      "Failed to connect to TWS/Gateway at 127.0.0.1:" + std::to_string(port) + " (client_id="))
      << text;
  EXPECT_NE(text.find("Connection refused"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(" \u2014 is TWS/Gateway running and accepting API connections?"))
      << text;
  ASSERT_EQ(lines.lines().size(), 1u);  // no "connected" line
}

// The port accepts here and the connection breaks afterwards, so the hint must differ from that of
// a refused port: TWS is running, and the client id or the API settings are the likelier cause.
TEST(IbkrConnect, ClosedDuringHandshakeEndsWithTheRejectedHint) {
  const auto sim = TwsSim::start(R"({"failure": {"mode": "close_during_handshake"}})");
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto session = connect(sim->config(), test::test_options());
  ASSERT_FALSE(session.ok());
  EXPECT_TRUE(session.error().text().ends_with(
      " \u2014 TWS/Gateway may have rejected the connection (duplicate client_id, or handshake "
      "failed). "
      "Check that TWS is running and API connections are enabled."))
      << session.error().text();
}

// Nothing calls disconnect here. Letting the session go out of scope has to be enough to close the
// socket, even with a P&L subscription running.
TEST(IbkrConnect, ReleasingTheSessionClosesTheConnection) {
  const auto sim = TwsSim::start(
      R"({"managed_accounts": ["DU1"], "pnl": {"accounts": {"DU1": [{"daily": 1}]}}})");
  ASSERT_TRUE(sim);
  LineCollector lines;
  Config config = sim->config();
  config.broker.client_id = 5000;
  std::int64_t client_id = 0;
  {
    auto session = connect(config, test::test_options());
    ASSERT_TRUE(session.ok()) << session.error().display();
    // The id actually used is read from the gateway, since it may be higher than the configured
    // 5000.
    client_id = sim->requests_named("startApi").at(0)["fields"]["clientId"];
  }
  // The gateway frees the client id only once it has seen the connection
  // close, so connecting again with that very id shows it closed.
  const auto deadline = std::chrono::steady_clock::now() + test::kWait;
  // The gateway notices the close a little later, so the first tries may still find the id in use.
  // The loop repeats until one gets through.
  for (;;) {
    auto client = tws::Client::connect(sim->address(), static_cast<int>(client_id),
                                       test::test_options().client);
    if (client.ok()) break;
    // If the connection were never closed, every try would fail, and this deadline turns an
    // endless loop into a failure with the last reason.
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << client.failure().text;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The handle outlives its connection, so later calls must return an error at once instead of
// waiting for an answer that cannot come.
TEST(IbkrConnect, DisconnectedSessionHandleRefusesRequests) {
  const auto sim = TwsSim::start(R"({"managed_accounts": ["DU1"]})");
  ASSERT_TRUE(sim);
  LineCollector lines;
  auto session = connect(sim->config(), test::test_options());
  ASSERT_TRUE(session.ok()) << session.error().display();
  session->handle->disconnect();
  EXPECT_EQ(session->handle->get_positions().error().text(), "IBKR client disconnected");
  EXPECT_EQ(session->handle->get_orders().error().text(), "IBKR client disconnected");
}

}  // namespace
}  // namespace vexmoor::ibkr
