// connect against dxtrade-sim: the login's requests on the wire, the account
// choice and switch, the reopened stream, the live-account guard, failures.
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dxtrade/handle.hpp"
#include "dxtrade/headers.hpp"
#include "dxtrade_session_sim.hpp"

namespace vexmoor::dxtrade {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::SimPlatform;
using ::testing::StartsWith;
using Json = nlohmann::json;

Json account(int id, std::optional<bool> paper = true) {
  Json out = {{"id", id}, {"accountCode", "ACC-" + std::to_string(id)}, {"currency", "USD"}};
  if (paper) out["paperMoney"] = *paper;
  return out;
}

Json two_accounts() {
  return {{"accounts", {account(1001), account(1002)}},
          {"current_account", 1001},
          {"quote_interval_ms", 0}};
}

const DxTradeHandle& dxtrade_handle(const BrokerSession& session) {
  return dynamic_cast<const DxTradeHandle&>(*session.handle);
}

#define ASSERT_SIM(sim) ASSERT_TRUE((sim).ok()) << (sim).error()

TEST(Connect, LogsInTheWayThePageDoes) {
  SimPlatform sim(two_accounts());
  ASSERT_SIM(sim);
  const auto credentials = testing::demo_credentials();
  ::testing::internal::CaptureStderr();
  auto session =
      connect(testing::sim_config(sim.base_url() + "//"), testing::quick_options(credentials));
  const std::string traces = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(session) << session.error().display();
  EXPECT_THAT(traces, Not(HasSubstr("[auth]")));

  const std::string base = sim.base_url();
  const std::string host = "Host: " + base.substr(7);
  const std::string agent = std::string("User-Agent: ") + kUserAgent;

  const auto pages = sim.requests("/");
  ASSERT_FALSE(pages.empty());
  const Json& page = pages.front();
  EXPECT_EQ(page["method"], "GET");
  EXPECT_EQ(page["target"], "/");
  std::vector<std::string> expected_page = {host, agent};
  for (const auto& [name, value] : page_headers()) expected_page.push_back(name + ": " + value);
  EXPECT_THAT(testing::header_lines(page), ElementsAreArray(expected_page));

  const auto logins = sim.requests("/api/auth/login");
  ASSERT_EQ(logins.size(), 1u);
  const Json& login = logins[0];
  EXPECT_EQ(login["method"], "POST");
  EXPECT_EQ(login["body"], R"({"password":"demo","username":"demo"})");
  const auto session_cookie = testing::header(login, "Cookie");
  ASSERT_TRUE(session_cookie);
  EXPECT_THAT(*session_cookie, StartsWith("JSESSIONID="));
  std::vector<std::string> expected_login = {host, agent};
  for (const auto& [name, value] :
       json_headers(JsonHeaderSet::Login, {base, "", "", *session_cookie})) {
    expected_login.push_back(name + ": " + value);
  }
  expected_login.push_back("Content-Length: 37");
  expected_login.push_back("Cookie: " + *session_cookie);  // the client's own store
  EXPECT_THAT(testing::header_lines(login), ElementsAreArray(expected_login));

  // No account configured: the stream's current one is switched to anyway,
  // and the stream is not reopened.
  const auto switches = sim.requests("/api/accounts/switch");
  ASSERT_EQ(switches.size(), 1u);
  EXPECT_EQ(switches[0]["target"], "/api/accounts/switch?accountId=1001");
  EXPECT_EQ(switches[0]["status"], 200);
  EXPECT_THAT(testing::header_lines(switches[0]), Not(Contains(StartsWith("Content-Length"))));
  EXPECT_EQ(sim.stream_upgrades(), 1);

  const auto& handle = dxtrade_handle(*session);
  EXPECT_EQ(handle.base_url(), base);
  EXPECT_FALSE(handle.csrf_token().empty());
  EXPECT_EQ(testing::header(switches[0], "X-CSRF-Token"), handle.csrf_token());
  EXPECT_FALSE(handle.tracking_id().empty());
  EXPECT_EQ(handle.account_id(), "1001");
  ASSERT_TRUE(session->state.current_account);
  EXPECT_EQ(session->state.current_account->id, "1001");
  EXPECT_TRUE(session->streamer);
}

TEST(Connect, ConfiguredOtherAccountIsSwitchedToOnANewStream) {
  SimPlatform sim(two_accounts());
  ASSERT_SIM(sim);
  const auto credentials = testing::demo_credentials();
  auto session =
      connect(testing::sim_config(sim.base_url(), "1002"), testing::quick_options(credentials));
  ASSERT_TRUE(session) << session.error().display();
  EXPECT_EQ(sim.stream_upgrades(), 2);
  EXPECT_EQ(session->state.current_account_id(), "1002");
  EXPECT_EQ(dxtrade_handle(*session).account_id(), "1002");
}

TEST(Connect, RejectedSwitchIsReportedAndTheConfiguredIdKept) {
  SimPlatform sim(two_accounts());
  ASSERT_SIM(sim);
  const auto credentials = testing::demo_credentials();
  ::testing::internal::CaptureStderr();
  auto session =
      connect(testing::sim_config(sim.base_url(), "9999"), testing::quick_options(credentials));
  const std::string traces = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(session) << session.error().display();
  EXPECT_THAT(traces, HasSubstr("[auth] switch_account got 403 for account 9999: "));
  EXPECT_EQ(sim.stream_upgrades(), 2);
  EXPECT_EQ(session->state.current_account_id(), "1001");
  EXPECT_EQ(dxtrade_handle(*session).account_id(), "9999");
}

TEST(Connect, MissingCredentialsFailBeforeAnyRequest) {
  SimPlatform sim(two_accounts());
  ASSERT_SIM(sim);
  fakes::MemoryCredentialStore store;
  auto no_user = connect(testing::sim_config(sim.base_url()), testing::quick_options(store));
  ASSERT_FALSE(no_user);
  EXPECT_EQ(no_user.error().display(),
            "config error: Failed to load username from keyring: No matching entry found in secure "
            "storage");
  store.secrets["username"] = "demo";
  auto no_password = connect(testing::sim_config(sim.base_url()), testing::quick_options(store));
  ASSERT_FALSE(no_password);
  EXPECT_EQ(no_password.error().display(),
            "config error: Failed to load password from keyring: No matching entry found in secure "
            "storage");
  EXPECT_THAT(sim.log(), IsEmpty());
}

struct LoginFailure {
  std::string name;
  Json login_override;  // null: wrong password instead
  Error::Kind kind;
  std::string text;  // a prefix of the error text; "{base}" stands for the base URL
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LoginFailure& value, std::ostream* out) { *out << value.name; }

class ConnectLoginFailure : public ::testing::TestWithParam<LoginFailure> {};

TEST_P(ConnectLoginFailure, IsReported) {
  Json scenario = two_accounts();
  if (!GetParam().login_override.is_null()) {
    scenario["overrides"] = {{"login", GetParam().login_override}};
  }
  SimPlatform sim(scenario);
  ASSERT_SIM(sim);
  auto credentials = testing::demo_credentials();
  if (GetParam().login_override.is_null()) credentials.secrets["password"] = "wrong";
  auto session = connect(testing::sim_config(sim.base_url()), testing::quick_options(credentials));
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().kind(), GetParam().kind);
  std::string expected = GetParam().text;
  if (const auto at = expected.find("{base}"); at != std::string::npos) {
    expected.replace(at, 6, sim.base_url());
  }
  EXPECT_THAT(session.error().text(), StartsWith(expected));
  EXPECT_EQ(sim.stream_upgrades(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectLoginFailure,
    ::testing::Values(
        LoginFailure{"WrongPassword", nullptr, Error::Kind::Login,
                     "Login failed: {\n  \"loginInfoTO\": {\n"},
        LoginFailure{"SuccessfulAsText",
                     {{"body", {{"loginInfoTO", {{"successful", "true"}}}}}},
                     Error::Kind::Login,
                     "Login failed: {\n  \"loginInfoTO\": {\n    \"successful\": \"true\"\n  }\n}"},
        // Of a key given twice the last one counts, as the pretty form shows it.
        LoginFailure{
            "RepeatedKeyLastFails",
            {{"body", R"({"loginInfoTO":{"successful":true},"loginInfoTO":{"successful":false}})"},
             {"content_type", "application/json"}},
            Error::Kind::Login,
            "Login failed: {\n  \"loginInfoTO\": {\n    \"successful\": false\n  }\n}"},
        LoginFailure{"NotJson",
                     {{"body", "<html>maintenance</html>"}, {"content_type", "text/html"}},
                     Error::Kind::Io,
                     "Failed to read JSON: "},
        LoginFailure{"ServerError",
                     {{"status", 500}, {"body", "boom"}},
                     Error::Kind::Http,
                     "HTTP 500 from {base}/api/auth/login: boom"}),
    [](const auto& info) { return info.param.name; });

TEST(Connect, StartPageFailureIsAnHttpError) {
  Json scenario = two_accounts();
  scenario["overrides"] = {{"start_page", {{"status", 503}, {"body", "down"}}}};
  SimPlatform sim(scenario);
  ASSERT_SIM(sim);
  const auto credentials = testing::demo_credentials();
  auto session = connect(testing::sim_config(sim.base_url()), testing::quick_options(credentials));
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().display(), "HTTP error: HTTP 503 from " + sim.base_url() + "/: down");
  EXPECT_THAT(sim.requests("/api"), IsEmpty());
}

TEST(Connect, RedirectedStartPageKeepsItsCookiesInTheClientStore) {
  Json scenario = two_accounts();
  scenario["overrides"] = {
      {"start_page",
       {{"redirects",
         {{{"location", "/lb"}, {"status", 302}, {"set_cookies", {"dxtrade_lb=2; Path=/"}}}}}}}};
  SimPlatform sim(scenario);
  ASSERT_SIM(sim);
  const auto credentials = testing::demo_credentials();
  auto session = connect(testing::sim_config(sim.base_url()), testing::quick_options(credentials));
  ASSERT_TRUE(session) << session.error().display();
  const auto login = sim.requests("/api/auth/login").at(0);
  const auto lines = testing::header_lines(login);
  // The jar holds the final page's cookie only; the client's own line has both.
  EXPECT_THAT(lines.back(), HasSubstr("dxtrade_lb=2"));
  EXPECT_THAT(*testing::header(login, "Cookie"), Not(HasSubstr("dxtrade_lb")));
}

TEST(Connect, PageWithoutCsrfTokenStillLogsIn) {
  Json scenario = two_accounts();
  scenario["start_page_html"] = "<html><body>no token here</body></html>";
  SimPlatform sim(scenario);
  ASSERT_SIM(sim);
  const auto credentials = testing::demo_credentials();
  ::testing::internal::CaptureStderr();
  auto session = connect(testing::sim_config(sim.base_url()), testing::quick_options(credentials));
  const std::string traces = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(session) << session.error().display();
  EXPECT_EQ(dxtrade_handle(*session).csrf_token(), "");
  const auto switches = sim.requests("/api/accounts/switch");
  ASSERT_EQ(switches.size(), 1u);
  EXPECT_EQ(testing::header(switches[0], "X-CSRF-Token"), "");
  EXPECT_THAT(traces, HasSubstr("[auth] switch_account got 403 for account 1001: "));
}

TEST(Connect, LiveAccountGuard) {
  for (const std::optional<bool> paper : {std::optional<bool>(false), std::optional<bool>()}) {
    SimPlatform sim({{"accounts", {account(2001, paper)}}, {"quote_interval_ms", 0}});
    ASSERT_SIM(sim);
    const auto credentials = testing::demo_credentials();
    auto refused =
        connect(testing::sim_config(sim.base_url()), testing::quick_options(credentials));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), Error::live_account_guard("2001", paper));
    auto allowed = connect(testing::sim_config(sim.base_url(), std::nullopt, true),
                           testing::quick_options(credentials));
    EXPECT_TRUE(allowed) << allowed.error().display();
  }
}

TEST(Connect, NoCurrentAccountMeansNoSwitchAndTheUnknownGuard) {
  Json scenario = two_accounts();
  scenario["stream"] = {{"initial_burst", false}};
  SimPlatform sim(scenario);
  ASSERT_SIM(sim);
  const auto credentials = testing::demo_credentials();
  auto options = testing::quick_options(credentials);
  options.stream_timings.initial_window = 300ms;
  auto session = connect(testing::sim_config(sim.base_url()), options);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), Error::live_account_guard("unknown", std::nullopt));
  EXPECT_THAT(sim.requests("/api/accounts/switch"), IsEmpty());
}

TEST(Connect, StreamFailureIsPassedOn) {
  Json scenario = two_accounts();
  scenario["overrides"] = {{"connector", {{"status", 500}, {"body", "no stream"}}}};
  SimPlatform sim(scenario);
  ASSERT_SIM(sim);
  const auto credentials = testing::demo_credentials();
  auto session = connect(testing::sim_config(sim.base_url()), testing::quick_options(credentials));
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().kind(), Error::Kind::WebSocket);
}

// An account with `count` orders under `member` ("orders": working, or
// "history": past ones, made a second old when asked for).
Json account_with_orders(const std::string& member, int count) {
  Json orders = Json::array();
  for (int i = 0; i < count; ++i) {
    orders.push_back({{"orderId", 700000 + i},
                      {"orderChainId", 700000 + i},
                      {"type", "LIMIT"},
                      {"status", member == "orders" ? "WORKING" : "COMPLETED"},
                      {"quantity", 1000},
                      {"limitPrice", 1.05},
                      {"legs", {{{"instrument", "EUR/USD"}, {"quantity", 1000}}}},
                      {"_age_ms", 1000}});
  }
  Json out = account(1001);
  out[member] = orders;
  return {{"accounts", {out}}, {"quote_interval_ms", 0}};
}

constexpr std::size_t kSmallLimit = 4096;
constexpr const char* kOverTheLimit =
    "WebSocket error: message of [0-9]+ bytes is over the limit of 4096 bytes";

// The size a refusal names: the number after "message of ".
std::size_t refused_size(const std::string& text) {
  const std::size_t at = text.find("message of ");
  return at == std::string::npos ? 0 : std::stoul(text.substr(at + 11));
}

// How the client ended its stream connections, from the simulator's log;
// the simulator writes a close down after it has seen it, so it may take a
// moment to appear (up to `count` closes are waited for).
std::vector<int> close_codes(const SimPlatform& sim, std::size_t count = 1) {
  std::vector<int> codes;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  do {
    codes.clear();
    for (const Json& entry : sim.log()) {
      if (entry.value("kind", "") == "ws_closed") codes.push_back(entry.value("close_code", 0));
    }
    if (codes.size() >= count) break;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return codes;
}

Result<BrokerSession> connect_with_small_limit(const SimPlatform& sim) {
  const auto credentials = testing::demo_credentials();
  auto options = testing::quick_options(credentials);
  options.max_stream_message_bytes = kSmallLimit;
  return connect(testing::sim_config(sim.base_url()), options);
}

TEST(Connect, AMessageOverTheStreamLimitFailsItNamingSizeAndLimit) {
  SimPlatform sim(account_with_orders("orders", 100));
  ASSERT_SIM(sim);
  auto session = connect_with_small_limit(sim);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().kind(), Error::Kind::WebSocket);
  EXPECT_THAT(session.error().display(), ::testing::MatchesRegex(kOverTheLimit));
  EXPECT_GT(refused_size(session.error().display()), 100u * 100);  // the whole ORDERS message
  // Not a state without the orders: the connect stops at the stream.
  EXPECT_THAT(sim.requests("/api/accounts/switch"), IsEmpty());
  EXPECT_EQ(close_codes(sim), std::vector<int>{1009});
}

TEST(Connect, AMessageOverTheStreamLimitLaterEndsTheStreamAfterANotice) {
  SimPlatform sim(account_with_orders("history", 100));
  ASSERT_SIM(sim);
  auto session = connect_with_small_limit(sim);
  ASSERT_TRUE(session) << session.error().display();
  auto started = std::move(*session->streamer).start();
  ASSERT_TRUE(started);
  ASSERT_TRUE(session->handle->request_order_history(0, 4102444800000));  // pushes every past order

  std::vector<std::string> notices;
  RecvStatus end = RecvStatus::Ok;
  while (end == RecvStatus::Ok) {
    auto received = started->events.recv_until(std::chrono::steady_clock::now() + 30s);
    end = received.status;
    if (end != RecvStatus::Ok) break;
    if (const auto* notice = std::get_if<event::Notice>(&*received.value))
      notices.push_back(notice->text);
    if (const auto* orders = std::get_if<event::Orders>(&*received.value)) {
      EXPECT_THAT(orders->orders, IsEmpty()) << "the past orders came through";
    }
  }
  EXPECT_EQ(end, RecvStatus::Disconnected);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_THAT(notices[0], ::testing::MatchesRegex(kOverTheLimit));
  EXPECT_GT(refused_size(notices[0]), 100u * 100);
  started->producer.join();
  EXPECT_EQ(close_codes(sim), std::vector<int>{1009});
}

}  // namespace
}  // namespace vexmoor::dxtrade
