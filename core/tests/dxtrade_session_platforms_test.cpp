// connect against dxtrade-sim playing what real platforms do beyond the
// simulator's defaults: a stream without an ACCOUNTS message, a bot
// protection refusing the client at each step, and the firm's platform
// name in the login.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dxtrade/handle.hpp"
#include "dxtrade_session_sim.hpp"

namespace vexmoor::dxtrade {
namespace {

using namespace std::chrono_literals;
using ::testing::IsEmpty;
using testing::SimPlatform;
using Json = nlohmann::json;

// A macro, so that its ASSERT_TRUE returns from the test that uses it. A simulator that failed to
// start ends the test here with its start error instead of a confusing failure in connect.
#define ASSERT_SIM(sim) ASSERT_TRUE((sim).ok()) << (sim).error()

// Builds a scenario with one account holding one position. An empty `paper` leaves paperMoney out
// altogether, which is not the same as false. The position carries only instrumentId 3438 and no
// symbol, so a client can name it EUR/USD only through the entry with the same id under
// instruments.
Json one_account(std::optional<bool> paper) {
  Json account = {{"id", 1001}, {"accountCode", "ACC-1001"}};
  if (paper) account["paperMoney"] = *paper;
  account["positions"] = {{{"uid", "1001-P1"},
                           {"accountId", "1001"},
                           {"positionKey", {{"instrumentId", 3438}, {"positionCode", "P1"}}},
                           {"quantity", 1000}}};
  return {{"accounts", {account}},
          {"instruments", {{{"id", 3438}, {"symbol", "EUR/USD"}}}},
          {"quote_interval_ms", 0}};
}

// The account is named only by the envelopes of the other messages.
TEST(PlatformShapes, StreamWithoutAccountsTakesTheEnvelopesAccount) {
  // The scenario marks the account as paper, but with accounts_message off connect does not learn
  // it. That is why the guard refuses below although the value here is true.
  Json scenario = one_account(true);
  scenario["stream"] = {{"accounts_message", false}};
  SimPlatform sim(scenario);
  ASSERT_SIM(sim);
  const auto credentials = testing::demo_credentials();
  auto options = testing::quick_options(credentials);
  // Replaces the 3 s of quick_options for both connects in this test.
  options.stream_timings.initial_window = 500ms;

  // With allow_live left at its default of false, an account of unknown kind is refused just as a
  // live one would need consent. The error must carry the id 1001, which the configuration never
  // gave.
  auto refused = connect(testing::sim_config(sim.base_url()), options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Error::live_account_unstated("1001"));
  EXPECT_EQ(refused.error().display(),
            "live account guard: the platform did not say whether account 1001 is a paper or a "
            "live account. "
            "Set account.allow_live = true to trade on it all the same.");

  // Only allow_live changes; the account id stays unset, so 1001 must again come from the stream.
  // The kind remains unknown in the state: consent lets the session start but does not turn
  // std::nullopt into true or false.
  auto allowed = connect(testing::sim_config(sim.base_url(), std::nullopt, true), options);
  ASSERT_TRUE(allowed) << allowed.error().display();
  const AppState& state = allowed->state;
  ASSERT_TRUE(state.current_account);
  EXPECT_EQ(state.current_account->id, "1001");
  EXPECT_EQ(state.current_account->paper, std::nullopt);
  ASSERT_EQ(state.accounts.size(), 1u);
  // The positions held back for the account are its own now, named by the
  // instruments.
  ASSERT_EQ(state.positions.size(), 1u);
  EXPECT_EQ(state.positions[0].symbol, "EUR/USD");
  // A cast to a reference throws on a wrong type, so a different handle fails the test instead of
  // being read through a null pointer.
  EXPECT_EQ(dynamic_cast<const DxTradeHandle&>(*allowed->handle).account_id(), "1001");
  const auto switches = sim.requests("/api/accounts/switch");
  ASSERT_FALSE(switches.empty());
  // The simulator and its log are shared by both connects, so the last entry is taken, which
  // belongs to the latest switch.
  EXPECT_EQ(switches.back()["target"], "/api/accounts/switch?accountId=1001");
}

// One way of being refused: which endpoint answers with which challenge, and how the error must
// name that step. The name also becomes the suffix of the test's name, where GoogleTest wants only
// letters, digits and underscores.
struct Challenge {
  const char* name;
  const char* endpoint;  // the scenario's override
  const char* step;      // as the refusal names it
  Json answer;
};

// GoogleTest finds this overload by the parameter's type and prints the name instead of the bytes
// of the struct.
void PrintTo(const Challenge& value, std::ostream* out) { *out << value.name; }

// Recognisable by the cf-mitigated header alone, as the title is not one of the known challenge
// titles. The headers are explicit arrays because nlohmann::json would turn a plain braced list of
// string pairs into an object.
const Json kChallengeHeader = {
    {"status", 403},
    {"headers", Json::array({Json::array({"cf-mitigated", "challenge"}),
                             Json::array({"Server", "cloudflare"})})},
    {"body", "<!DOCTYPE html><html><head><title>One moment</title></head></html>"},
    {"content_type", "text/html"}};
// The counterpart without a challenge header: here the page's title has to give it away.
const Json kChallengePage = {
    {"status", 403},
    {"body",
     "<!DOCTYPE html><html lang=\"en-US\"><head><title>Just a moment...</title></head><body>"
     "<noscript>Enable JavaScript and cookies to continue</noscript></body></html>"},
    {"content_type", "text/html; charset=UTF-8"}};
const Json kRateLimited = {{"status", 429},
                           {"body", "<html><head><title>Just a moment...</title></head></html>"},
                           {"content_type", "text/html"}};

class BotProtection : public ::testing::TestWithParam<Challenge> {};

// One line naming the status and the step, whatever the page holds.
TEST_P(BotProtection, RefusalIsOneLineNamingTheStep) {
  Json scenario = one_account(true);
  // Replaces the answer of a single endpoint; the steps before it run normally, so connect gets as
  // far as the step under test.
  scenario["overrides"] = {{GetParam().endpoint, GetParam().answer}};
  SimPlatform sim(scenario);
  ASSERT_SIM(sim);
  const auto credentials = testing::demo_credentials();
  ::testing::internal::CaptureStderr();
  auto session = connect(testing::sim_config(sim.base_url()), testing::quick_options(credentials));
  // Ends the capture before the first assertion that can return, as stderr would otherwise stay
  // captured after a failure.
  const std::string traces = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().kind(), Error::Kind::Login);
  EXPECT_EQ(
      session.error().display(),
      fmt::format(
          "login failed: The platform's bot protection refused this client (HTTP {} at {}); log in "
          "once in a browser from this machine, or ask the firm for API access",
          GetParam().answer["status"].get<int>(), GetParam().step));
  // The page only with VEXMOOR_DEBUG, which this test does not set.
  EXPECT_EQ(traces.find("<html"), std::string::npos) << traces;
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, BotProtection,
    ::testing::Values(Challenge{"StartPage", "start_page", "the start page", kChallengePage},
                      Challenge{"Login", "login", "login", kChallengeHeader},
                      Challenge{"LoginRateLimited", "login", "login", kRateLimited},
                      Challenge{"Switch", "switch", "the account switch", kChallengeHeader},
                      Challenge{"Stream", "connector", "the stream", kChallengePage}),
    [](const auto& info) { return std::string(info.param.name); });

// A refusal without a challenge's marks stays what it was.
TEST(BotProtection, OtherRefusalsAreUnchanged) {
  Json scenario = one_account(true);
  // Same endpoint and status as the Login case above, with neither a challenge header nor a
  // challenge title. The error therefore keeps the general HTTP form with URL and body.
  scenario["overrides"] = {{"login",
                            {{"status", 403},
                             {"body", "<html><title>Forbidden</title></html>"},
                             {"content_type", "text/html"}}}};
  SimPlatform sim(scenario);
  ASSERT_SIM(sim);
  const auto credentials = testing::demo_credentials();
  auto session = connect(testing::sim_config(sim.base_url()), testing::quick_options(credentials));
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().display(),
            "HTTP error: HTTP 403 from " + sim.base_url() +
                "/api/auth/login: <html><title>Forbidden</title></html>");
}

TEST(LoginBody, CarriesTheVendorWhenOneIsConfigured) {
  SimPlatform sim(one_account(true));
  ASSERT_SIM(sim);
  const auto credentials = testing::demo_credentials();
  Config config = testing::sim_config(sim.base_url());
  config.broker.vendor = "acme-prop";
  auto session = connect(config, testing::quick_options(credentials));
  ASSERT_TRUE(session) << session.error().display();
  const auto logins = sim.requests("/api/auth/login");
  // Exactly one entry also shows that the login was sent once.
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0]["body"], R"({"password":"demo","username":"demo","vendor":"acme-prop"})");
  // The body above is 58 bytes: 1 brace, 17 for the password pair, 1 comma, 17 for the username
  // pair, 1 comma, 20 for the vendor pair and 1 brace.
  EXPECT_EQ(testing::header(logins[0], "Content-Length"), "58");
}

}  // namespace
}  // namespace vexmoor::dxtrade
