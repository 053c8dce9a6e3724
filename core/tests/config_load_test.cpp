// Config::load: decoding, defaults, schema and read failures, default path.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "memory_credential_store.hpp"
#include "vexmoor/config.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"

namespace vexmoor {
namespace {

using testsupport::TempDir;

// Sets or removes an environment variable for the length of a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

Config minimal_config(std::string base_url) {
  Config config;
  config.broker.base_url = std::move(base_url);
  return config;
}

struct GoodCase {
  const char* name;
  const char* toml;
  std::function<Config()> expected;
};

class ConfigDecodes : public ::testing::TestWithParam<GoodCase> {};

TEST_P(ConfigDecodes, IntoTheExpectedConfig) {
  const TempDir dir;
  const auto path = dir.write("config.toml", GetParam().toml);
  fakes::MemoryCredentialStore store;
  const auto loaded = Config::load(path.string(), store);
  ASSERT_TRUE(loaded.ok()) << loaded.error().display();
  EXPECT_EQ(*loaded, GetParam().expected());
  EXPECT_EQ(store.writes, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigDecodes,
    ::testing::Values(
        GoodCase{"OnlyBaseUrlTakesEveryDefault", "[broker]\nbase_url = \"https://dx.example\"\n",
                 [] {
                   Config config;
                   config.broker = {BrokerType::DxTrade, "https://dx.example", std::nullopt,
                                    std::nullopt,        std::nullopt,         std::nullopt};
                   config.account = {std::nullopt, false};
                   config.tui = {100, std::nullopt};
                   config.hotkeys = default_hotkeys();
                   config.theme = std::nullopt;
                   return config;
                 }},
        GoodCase{"EveryKeySet",
                 R"([broker]
broker_type = "ibkr"
base_url = "https://ib.example/"
gateway_address = "127.0.0.1:4001"
client_id = -2147483648

[account]
id = "U123"
allow_live = true

[tui]
refresh_ms = 9223372036854775807
debug_log = "/tmp/debug.log"

[[hotkeys]]
key = "Ctrl+B"
action = "limit_buy"
quantity = 3
price_offset = -0.25

[[hotkeys]]
key = "Ctrl+X"
action = "close_position"

theme_is_ignored_here = 1
)",
                 [] {
                   Config config;
                   config.broker = {BrokerType::Ibkr, "https://ib.example/", "127.0.0.1:4001",
                                    -2147483647 - 1,  std::nullopt,          std::nullopt};
                   config.account = {"U123", true};
                   config.tui = {9223372036854775807ull, "/tmp/debug.log"};
                   config.hotkeys = {{"Ctrl+B", "limit_buy", 3.0, -0.25},
                                     {"Ctrl+X", "close_position", std::nullopt, std::nullopt}};
                   return config;
                 }},
        GoodCase{"VendorForTheLogin", "[broker]\nbase_url = \"u\"\nvendor = \"acme-prop\"\n",
                 [] {
                   Config config = minimal_config("u");
                   config.broker.vendor = "acme-prop";
                   return config;
                 }},
        GoodCase{"EmptyHotkeysReplaceTheDefaults",
                 "hotkeys = []\ntheme = \"dark\"\n[broker]\nbase_url = \"u\"\n",
                 [] {
                   Config config = minimal_config("u");
                   config.hotkeys.clear();
                   config.theme = "dark";
                   return config;
                 }},
        GoodCase{"EmptyStringsAreValues",
                 "theme = \"\"\n[broker]\nbase_url = \"\"\ngateway_address = \"\"\n[account]\nid = "
                 "\"\"\n",
                 [] {
                   Config config = minimal_config("");
                   config.broker.gateway_address = "";
                   config.account.id = "";
                   config.theme = "";
                   return config;
                 }},
        GoodCase{"UnknownKeysAndTablesAreIgnored",
                 "colour = 3\n[extra]\nx = [1, 2]\n[broker]\nbase_url = \"u\"\nport = \"x\"\n"
                 "[tui]\nrefresh_ms = 0\nwidth = 80\n",
                 [] {
                   Config config = minimal_config("u");
                   config.tui.refresh_ms = 0;
                   return config;
                 }},
        GoodCase{"InlineTablesAndEscapes",
                 "broker = { base_url = \"a\\tb\\u00e9\\U0001F600\" }\n"
                 "hotkeys = [{ key = \"k\", action = \"a\", price_offset = 1e-3 }]\n",
                 [] {
                   Config config = minimal_config("a\tb\xc3\xa9\xf0\x9f\x98\x80");
                   config.hotkeys = {{"k", "a", std::nullopt, 0.001}};
                   return config;
                 }},
        GoodCase{"CredentialsWithAnEmptyPartAreDropped",
                 "[broker]\nbase_url = \"u\"\nusername = \"trader\"\npassword = \"\"\n",
                 [] { return minimal_config("u"); }},
        GoodCase{"ALoneUsernameIsDropped", "[broker]\nbase_url = \"u\"\nusername = \"trader\"\n",
                 [] { return minimal_config("u"); }},
        GoodCase{"RiskWithEveryKey",
                 R"([broker]
base_url = "u"
[risk]
account = "1001"
max_order_quantity = 100000
max_order_notional = 250000.5
max_position_quantity = 300000
max_open_positions = 3
daily_loss_limit = 1000
max_drawdown = 2500
day_starts = "00:00 Europe/London"
max_orders_per_day = 20
require_stop_loss = true
blocked_windows = [{from = "08:25", to = "08:40", zone = "America/New_York"}, {from = "23:30", to = "00:15"}]
buffer = 0.2
on_breach = "flatten"
)",
                 [] {
                   Config config = minimal_config("u");
                   RiskConfig risk;
                   risk.account = "1001";
                   risk.max_order_quantity = 100000;
                   risk.max_order_notional = 250000.5;
                   risk.max_position_quantity = 300000;
                   risk.max_open_positions = 3;
                   risk.daily_loss_limit = 1000;
                   risk.max_drawdown = 2500;
                   risk.day_starts = {0, "Europe/London"};
                   risk.max_orders_per_day = 20;
                   risk.require_stop_loss = true;
                   risk.blocked_windows = {{8 * 60 + 25, 8 * 60 + 40, "America/New_York"},
                                           {23 * 60 + 30, 15, "Europe/London"}};
                   risk.buffer = 0.2;
                   risk.on_breach = BreachAction::Flatten;
                   config.risk = {risk};
                   return config;
                 }},
        GoodCase{"RiskTablesPerAccount",
                 "[broker]\nbase_url = \"u\"\n[[risk]]\ndaily_loss_limit = 500\n[[risk]]\naccount "
                 "= \"1002\"\n"
                 "max_order_quantity = 1\n",
                 [] {
                   Config config = minimal_config("u");
                   config.risk.resize(2);
                   config.risk[0].daily_loss_limit = 500;
                   config.risk[1].account = "1002";
                   config.risk[1].max_order_quantity = 1;
                   return config;
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DefaultHotkeys, AreTheSixBindingsInOrder) {
  const std::vector<HotkeyBinding> expected = {
      {"Shift+!", "limit_buy", 1.0, std::nullopt},
      {"Shift+@", "limit_buy", 2.0, std::nullopt},
      {"Alt+1", "limit_sell", 1.0, 0.05},
      {"Alt+2", "limit_sell", 2.0, 0.05},
      {"Shift+C", "close_half", std::nullopt, std::nullopt},
      {"Shift+X", "close_position", std::nullopt, std::nullopt},
  };
  EXPECT_EQ(default_hotkeys(), expected);
}

struct BadCase {
  const char* name;
  const char* toml;
  const char* description;  // after "Failed to parse {path}: "
};

class ConfigRejects : public ::testing::TestWithParam<BadCase> {};

TEST_P(ConfigRejects, WithAParseError) {
  const TempDir dir;
  const auto path = dir.write("config.toml", GetParam().toml);
  const std::string before = *testsupport::read_file(path);
  fakes::MemoryCredentialStore store;
  const auto loaded = Config::load(path.string(), store);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().kind(), Error::Kind::Config);
  EXPECT_EQ(loaded.error().text(),
            "Failed to parse " + path.string() + ": " + GetParam().description);
  EXPECT_EQ(*testsupport::read_file(path), before);
  EXPECT_EQ(store.writes, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigRejects,
    ::testing::Values(
        BadCase{"EmptyFile", "", "missing required key 'broker'"},
        BadCase{"NoBaseUrlEvenForIbkr", "[broker]\nbroker_type = \"ibkr\"\n",
                "missing required key 'broker.base_url' (line 1, column 1)"},
        BadCase{"UpperCaseBrokerType", "[broker]\nbroker_type = \"DXTRADE\"\nbase_url = \"u\"\n",
                "broker.broker_type: unknown broker type \"DXTRADE\", expected \"dxtrade\" or "
                "\"ibkr\" (line 2, column 15)"},
        BadCase{"MixedCaseBrokerType", "[broker]\nbroker_type = \"Ibkr\"\nbase_url = \"u\"\n",
                "broker.broker_type: unknown broker type \"Ibkr\", expected \"dxtrade\" or "
                "\"ibkr\" (line 2, column 15)"},
        BadCase{"BrokerTypeNotAString", "[broker]\nbroker_type = 1\nbase_url = \"u\"\n",
                "broker.broker_type: expected a string, found an integer (line 2, column 15)"},
        BadCase{"BrokerNotATable", "broker = \"dxtrade\"\n",
                "broker: expected a table, found a string (line 1, column 10)"},
        BadCase{"BaseUrlNotAString", "[broker]\nbase_url = 5\n",
                "broker.base_url: expected a string, found an integer (line 2, column 12)"},
        BadCase{"ClientIdAboveInt32", "[broker]\nbase_url = \"u\"\nclient_id = 3000000000\n",
                "broker.client_id: 3000000000 is out of range for a 32-bit signed integer "
                "(line 3, column 13)"},
        BadCase{"VendorNotAString", "[broker]\nbase_url = \"u\"\nvendor = true\n",
                "broker.vendor: expected a string, found a boolean (line 3, column 10)"},
        BadCase{"ClientIdAsText", "[broker]\nbase_url = \"u\"\nclient_id = \"7\"\n",
                "broker.client_id: expected an integer, found a string (line 3, column 13)"},
        BadCase{"ClientIdAsFloat", "[broker]\nbase_url = \"u\"\nclient_id = 1.5\n",
                "broker.client_id: expected an integer, found a float (line 3, column 13)"},
        BadCase{"NegativeRefresh", "[broker]\nbase_url = \"u\"\n[tui]\nrefresh_ms = -5\n",
                "tui.refresh_ms: -5 is out of range for an unsigned integer (line 4, column 14)"},
        BadCase{"AllowLiveAsText", "[broker]\nbase_url = \"u\"\n[account]\nallow_live = \"yes\"\n",
                "account.allow_live: expected a boolean, found a string (line 4, column 14)"},
        BadCase{"AccountNotATable", "account = 1\n[broker]\nbase_url = \"u\"\n",
                "account: expected a table, found an integer (line 1, column 11)"},
        BadCase{"DebugLogAsArray", "[broker]\nbase_url = \"u\"\n[tui]\ndebug_log = []\n",
                "tui.debug_log: expected a string, found an array (line 4, column 13)"},
        BadCase{"HotkeyWithoutAction", "[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"a\"\n",
                "missing required key 'hotkeys[0].action' (line 3, column 1)"},
        BadCase{"HotkeysNotAnArray", "hotkeys = \"none\"\n[broker]\nbase_url = \"u\"\n",
                "hotkeys: expected an array of tables, found a string (line 1, column 11)"},
        BadCase{"HotkeyNotATable", "hotkeys = [1]\n[broker]\nbase_url = \"u\"\n",
                "hotkeys[0]: expected a table, found an integer (line 1, column 12)"},
        BadCase{"QuantityAsText",
                "[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"a\"\naction = \"b\"\nquantity = "
                "\"1\"\n",
                "hotkeys[0].quantity: expected a number, found a string (line 6, column 12)"},
        BadCase{"ThemeNotAString", "theme = true\n[broker]\nbase_url = \"u\"\n",
                "theme: expected a string, found a boolean (line 1, column 9)"},
        BadCase{"DuplicateKey", "[broker]\nbase_url = \"a\"\nbase_url = \"b\"\n",
                "Error while parsing key-value pair: cannot redefine existing string 'base_url' "
                "(line 3, column 12)"},
        BadCase{"RiskNegativeLimit",
                "[broker]\nbase_url = \"u\"\n[risk]\ndaily_loss_limit = -500\n",
                "risk.daily_loss_limit: -500 is not a number above zero (line 4, column 20)"},
        BadCase{"RiskLimitAsText",
                "[broker]\nbase_url = \"u\"\n[risk]\nmax_order_quantity = \"10k\"\n",
                "risk.max_order_quantity: expected a number, found a string (line 4, column 22)"},
        BadCase{"RiskLimitNotFinite", "[broker]\nbase_url = \"u\"\n[risk]\nmax_drawdown = inf\n",
                "risk.max_drawdown: inf is not a number above zero (line 4, column 16)"},
        BadCase{"RiskZeroCount", "[broker]\nbase_url = \"u\"\n[risk]\nmax_orders_per_day = 0\n",
                "risk.max_orders_per_day: 0 is out of range for a count of 1 or more (line 4, "
                "column 22)"},
        BadCase{"RiskUnknownKey", "[broker]\nbase_url = \"u\"\n[risk]\nmax_order_quantiy = 10\n",
                "risk.max_order_quantiy: unknown key (did you mean max_order_quantity?) (line 4, "
                "column 1)"},
        BadCase{"RiskUnknownZone",
                "[broker]\nbase_url = \"u\"\n[risk]\nday_starts = \"17:00 Mars/Olympus\"\n",
                "risk.day_starts: unknown time zone \"Mars/Olympus\": give an IANA zone such as "
                "America/New_York "
                "(line 4, column 14)"},
        BadCase{"RiskDayStartWithoutZone",
                "[broker]\nbase_url = \"u\"\n[risk]\nday_starts = \"17:00\"\n",
                "risk.day_starts: \"17:00\" is not a time and a zone such as \"17:00 "
                "America/New_York\" "
                "(line 4, column 14)"},
        BadCase{
            "RiskWindowTimeDoesNotParse",
            "[broker]\nbase_url = \"u\"\n[risk]\nblocked_windows = [{from = \"8:25\", to = "
            "\"08:40\"}]\n",
            "risk.blocked_windows[0].from: \"8:25\" is not a time of day HH:MM such as \"08:30\" "
            "(line 4, column 28)"},
        BadCase{"RiskWindowWithoutEnd",
                "[broker]\nbase_url = \"u\"\n[risk]\nblocked_windows = [{from = \"08:25\"}]\n",
                "missing required key 'risk.blocked_windows[0].to' (line 4, column 20)"},
        BadCase{
            "RiskWindowUnknownZone",
            "[broker]\nbase_url = \"u\"\n[risk]\n"
            "blocked_windows = [{from = \"08:25\", to = \"08:40\", zone = \"EST5\"}]\n",
            "risk.blocked_windows[0].zone: unknown time zone \"EST5\": give an IANA zone such as "
            "America/New_York (line 4, column 58)"},
        BadCase{"RiskBufferNotAFraction", "[broker]\nbase_url = \"u\"\n[risk]\nbuffer = 1\n",
                "risk.buffer: 1 is not a fraction from 0 up to 1 (0.2 acts at 80 % of each limit) "
                "(line 4, column 10)"},
        BadCase{"RiskUnknownBreachAction",
                "[broker]\nbase_url = \"u\"\n[risk]\non_breach = \"close\"\n",
                "risk.on_breach: unknown action \"close\", expected \"warn\" or \"flatten\" (line "
                "4, column 13)"},
        BadCase{
            "RiskTwoTablesForOneAccount",
            "[broker]\nbase_url = \"u\"\n[[risk]]\naccount = \"1\"\n[[risk]]\naccount = \"1\"\n",
            "risk[1].account: a second table for account 1 (line 5, column 1)"},
        BadCase{"SyntaxError", "[broker\nbase_url = \"a\"\n",
                "Error while parsing table header: expected ']', saw '\\n' (line 1, column 8)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigLoad, TheExampleFileHoldsTheDefaults) {
  const TempDir dir;
  // A copy: loading never changes the example, but the test must not depend on that.
  const auto example = testsupport::read_file(VEXMOOR_EXAMPLE_CONFIG);
  ASSERT_TRUE(example.has_value()) << VEXMOOR_EXAMPLE_CONFIG;
  const auto path = dir.write("config.toml", *example);
  fakes::MemoryCredentialStore store;
  const auto loaded = Config::load(path.string(), store);
  ASSERT_TRUE(loaded.ok()) << loaded.error().display();
  Config expected;
  expected.broker.base_url = loaded->broker.base_url;
  EXPECT_EQ(*loaded, expected);
}

TEST(ConfigLoad, MissingFileNamesThePathTwice) {
  const TempDir dir;
  const std::string path = (dir / "absent.toml").string();
  const auto loaded = Config::load(path);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().display(), "config error: Config file not found: " + path +
                                          ". Copy config.example.toml to " + path);
}

TEST(ConfigLoad, DanglingSymlinkIsNotFound) {
  const TempDir dir;
  const auto link = dir / "config.toml";
  ASSERT_EQ(::symlink("nowhere.toml", link.c_str()), 0);
  const auto loaded = Config::load(link.string());
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().text(), "Config file not found: " + link.string() +
                                       ". Copy config.example.toml to " + link.string());
}

TEST(ConfigLoad, DirectoryFailsToRead) {
  const TempDir dir;
  const auto loaded = Config::load(dir.path().string());
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().text(), "Failed to read " + dir.path().string() + ": Is a directory");
}

TEST(ConfigLoad, InvalidUtf8FailsToRead) {
  const TempDir dir;
  const auto path = dir.write("config.toml", "[broker]\nbase_url = \"caf\xe9\"\n");
  const auto loaded = Config::load(path.string());
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().text(),
            "Failed to read " + path.string() + ": the file is not valid UTF-8 text");
}

TEST(ConfigLoad, UnreadableFileFailsToRead) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their permission bits";
  const TempDir dir;
  const auto path = dir.write("config.toml", "[broker]\nbase_url = \"u\"\n");
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  const auto loaded = Config::load(path.string());
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().text(), "Failed to read " + path.string() + ": Permission denied");
}

TEST(ConfigLoad, WithoutAPathReadsTheDefaultFile) {
  const TempDir home;
  home.write(".config/vexmoor/config.toml", "[broker]\nbase_url = \"from-home\"\n");
  const ScopedEnv env("HOME", home.path().c_str());
  fakes::MemoryCredentialStore store;
  const auto loaded = Config::load(std::nullopt, store);
  ASSERT_TRUE(loaded.ok()) << loaded.error().display();
  EXPECT_EQ(loaded->broker.base_url, "from-home");
}

TEST(DefaultConfigPath, JoinsHomeWithTheFixedComponents) {
  {
    const ScopedEnv env("HOME", "/home/trader");
    EXPECT_EQ(*default_config_path(), "/home/trader/.config/vexmoor/config.toml");
  }
  {
    const ScopedEnv env("HOME", "/home/trader/");
    EXPECT_EQ(*default_config_path(), "/home/trader/.config/vexmoor/config.toml");
  }
}

TEST(DefaultConfigPath, FailsWithoutAUsableHome) {
  for (const char* home : {static_cast<const char*>(nullptr), "/home/\xff"}) {
    const ScopedEnv env("HOME", home);
    const auto path = default_config_path();
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error().display(), "config error: Cannot determine home directory");
    const auto loaded = Config::load(std::nullopt);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), path.error());
  }
}

}  // namespace
}  // namespace vexmoor
