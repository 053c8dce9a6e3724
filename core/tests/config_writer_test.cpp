// The TOML writer: strings, floats, layout, and that every written document
// reads back (through toml++) into the same Config.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "base/config_decode.hpp"
#include "base/toml_writer.hpp"

namespace vexmoor::config_detail {
namespace {

TEST(TomlString, EscapesWhatTomlRequires) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("a\0b", 3), R"("a\u0000b")"},
      {"\x01\x1f\x7f", R"("\u0001\u001F\u007F")"},
      {"caf\xc3\xa9 \xe4\xb8\xad", "\"caf\xc3\xa9 \xe4\xb8\xad\""},
      {"\xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf", "\"\xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf\""},
      {"'single'", R"("'single'")"},
  };
  for (const auto& c : cases) EXPECT_EQ(toml_string(c.text), c.expected) << c.expected;
}

TEST(TomlFloat, IsTheShortestExactTextAndAlwaysAFloat) {
  const struct {
    double value;
    const char* expected;
  } cases[] = {
      {0.05, "0.05"},
      {1.0, "1.0"},
      {-2.0, "-2.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1e+21"},
      {1e-7, "1e-07"},
      {1700000000000.0, "1700000000000.0"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(toml_float(c.value), c.expected) << c.expected;
}

TEST(WriteConfigToml, PutsTablesAndKeysInOrder) {
  Config config;
  config.broker = {BrokerType::Ibkr, "https://ib.example", "127.0.0.1:4002", 7,
                   std::nullopt,     std::nullopt};
  config.account = {"U1", true};
  config.tui = {250, "/tmp/log"};
  config.hotkeys = {{"Alt+1", "limit_sell", 1.0, 0.05},
                    {"Shift+X", "close_position", std::nullopt, std::nullopt}};
  config.theme = "dark";
  EXPECT_EQ(*write_config_toml(config), R"(theme = "dark"

[broker]
broker_type = "ibkr"
base_url = "https://ib.example"
gateway_address = "127.0.0.1:4002"
client_id = 7

[account]
id = "U1"
allow_live = true

[tui]
refresh_ms = 250
debug_log = "/tmp/log"

[[hotkeys]]
key = "Alt+1"
action = "limit_sell"
quantity = 1.0
price_offset = 0.05

[[hotkeys]]
key = "Shift+X"
action = "close_position"
)");
}

TEST(WriteConfigToml, KeepsTheVendor) {
  Config config;
  config.broker.base_url = std::string("u");
  config.broker.vendor = "acme-prop";
  const auto text = write_config_toml(config);
  ASSERT_TRUE(text);
  EXPECT_NE(
      text->find("[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"u\"\nvendor = \"acme-prop\"\n"),
      std::string::npos)
      << *text;
}

TEST(WriteConfigToml, WritesTheRiskTablesLast) {
  Config config;
  config.broker.base_url = std::string("u");
  config.hotkeys.clear();
  RiskConfig risk;
  risk.max_order_quantity = 100000;
  risk.daily_loss_limit = 1000;
  risk.blocked_windows = {{8 * 60 + 25, 8 * 60 + 40, "America/New_York"}};
  config.risk = {risk};
  const auto one = write_config_toml(config);
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->ends_with(R"([tui]
refresh_ms = 100

[risk]
max_order_quantity = 100000.0
daily_loss_limit = 1000.0
day_starts = "17:00 America/New_York"
require_stop_loss = false
blocked_windows = [{from = "08:25", to = "08:40", zone = "America/New_York"}]
buffer = 0.0
on_breach = "warn"
)")) << *one;
  config.risk.push_back(risk);
  config.risk.back().account = "1001";
  const auto two = write_config_toml(config);
  ASSERT_TRUE(two);
  EXPECT_NE(two->find("\n[[risk]]\nmax_order_quantity"), std::string::npos) << *two;
  EXPECT_NE(two->find("\n[[risk]]\naccount = \"1001\"\n"), std::string::npos) << *two;
}

TEST(WriteConfigToml, LeavesAbsentValuesOut) {
  Config config;
  // Not = "u": GCC 12 warns falsely (-Wrestrict) on a one-letter literal.
  config.broker.base_url = std::string("u");
  config.hotkeys.clear();
  EXPECT_EQ(*write_config_toml(config), R"(hotkeys = []

[broker]
broker_type = "dxtrade"
base_url = "u"

[account]
allow_live = false

[tui]
refresh_ms = 100
)");
}

TEST(WriteConfigToml, RefusesWhatTomlCannotHold) {
  Config bad_text;
  bad_text.theme = "\xff";
  EXPECT_FALSE(write_config_toml(bad_text).ok());
  Config bad_refresh;
  bad_refresh.tui.refresh_ms = std::numeric_limits<std::uint64_t>::max();
  EXPECT_FALSE(write_config_toml(bad_refresh).ok());
}

// Reads the written text back with toml++ and our decoder.
Config round_trip(const Config& config) {
  const auto text = write_config_toml(config);
  EXPECT_TRUE(text.ok()) << text.error().display();
  if (!text.ok()) return {};
  const auto parsed = parse_config_text(*text);
  EXPECT_TRUE(parsed.ok()) << parsed.error().text() << "\n" << *text;
  return parsed.ok() ? *parsed : Config{};
}

TEST(WriteConfigToml, ReadsBackIntoTheSameConfig) {
  std::vector<Config> configs;
  configs.emplace_back();  // defaults: base_url empty, six bindings
  {
    Config config;
    config.broker = {BrokerType::DxTrade, "https://dx.example/path?q=\"1\"",
                     "::1:4002",          std::numeric_limits<std::int32_t>::min(),
                     "user\x01name",      "p\"a\\ss\nword"};
    config.account = {"", false};
    config.tui = {static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()), ""};
    config.hotkeys.clear();
    config.theme = "";
    configs.push_back(config);
  }
  {
    Config config;
    config.broker = {BrokerType::Ibkr, "\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80\t\x7f",
                     std::nullopt,     std::numeric_limits<std::int32_t>::max(),
                     std::nullopt,     std::nullopt};
    config.account = {"ACC \xf0\x90\x8d\x88", true};
    config.tui = {0, std::nullopt};
    config.hotkeys = {{"", "", 0.1 + 0.2, -0.0},
                      {"Ctrl+\"", "a\\b", 1e300, 5e-324},
                      {"k", "a", std::numeric_limits<double>::infinity(), -1e-7}};
    config.theme = "[not a table]";
    configs.push_back(config);
  }
  {
    Config config;
    RiskConfig every;
    every.max_drawdown = 0.1 + 0.2;
    every.day_starts = {23 * 60 + 59, "Asia/Kolkata"};
    every.buffer = 0.25;
    every.on_breach = BreachAction::Flatten;
    RiskConfig own;
    own.account = "ACC \"1\"";
    own.max_open_positions = 2;
    own.max_orders_per_day = 9223372036854775807;
    own.require_stop_loss = true;
    own.blocked_windows = {{0, 1, "UTC"}, {23 * 60, 60, "Europe/Paris"}};
    config.risk = {every, own};
    configs.push_back(config);
  }
  for (const Config& config : configs) EXPECT_EQ(round_trip(config), config);
}

TEST(WriteConfigToml, KeepsNegativeZeroAndNaN) {
  Config config;
  config.hotkeys = {{"k", "a", std::numeric_limits<double>::quiet_NaN(), -0.0}};
  const Config back = round_trip(config);
  ASSERT_EQ(back.hotkeys.size(), 1u);
  EXPECT_TRUE(std::isnan(*back.hotkeys[0].quantity));
  EXPECT_TRUE(std::signbit(*back.hotkeys[0].price_offset));
}

}  // namespace
}  // namespace vexmoor::config_detail
