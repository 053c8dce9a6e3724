// The login a DXtrade connect uses: the file's when the store could not take
// it, else the store's entries, with the texts a user sees on failure.
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "memory_credential_store.hpp"
#include "vexmoor/config.hpp"

namespace vexmoor {
namespace {

constexpr const char* unreachable = "Could not connect: No such file or directory";
constexpr const char* hint =
    " \u2014 no credential store could be reached: start a Secret Service (for example "
    "gnome-keyring-daemon --unlock inside dbus-run-session) or put username and password under "
    "[broker] in the configuration file";

TEST(BrokerLogin, FromTheFileOrTheStore) {
  const struct {
    const char* name;
    std::optional<BrokerLogin> file_login;
    std::map<std::string, std::string> secrets;
    std::map<std::string, std::string> failing_reads;
    std::optional<BrokerLogin> login;
    std::string error;
  } cases[] = {
      {"the file's login, the store untouched",
       BrokerLogin{"file-user", "file-pw"},
       {{"username", "u"}},
       {{"username", unreachable}},
       BrokerLogin{"file-user", "file-pw"},
       ""},
      {"the store's entries",
       std::nullopt,
       {{"username", "u"}, {"password", "p"}},
       {},
       BrokerLogin{"u", "p"},
       ""},
      {"an empty secret is a secret",
       std::nullopt,
       {{"username", ""}, {"password", ""}},
       {},
       BrokerLogin{"", ""},
       ""},
      {"the line feed echo stored is left out",
       std::nullopt,
       {{"username", "u\n"}, {"password", "p w\r\n"}},
       {},
       BrokerLogin{"u", "p w"},
       ""},
      {"only the last line feed",
       std::nullopt,
       {{"username", "u\n\n"}, {"password", "\np"}},
       {},
       BrokerLogin{"u\n", "\np"},
       ""},
      {"no entries",
       std::nullopt,
       {},
       {},
       std::nullopt,
       "Failed to load username from keyring: No matching entry found in secure storage"},
      {"no password entry",
       std::nullopt,
       {{"username", "u"}},
       {},
       std::nullopt,
       "Failed to load password from keyring: No matching entry found in secure storage"},
      {"no store",
       std::nullopt,
       {},
       {{"username", unreachable}},
       std::nullopt,
       std::string("Failed to load username from keyring: ") + unreachable + hint},
      {"the store fails on the password",
       std::nullopt,
       {{"username", "u"}},
       {{"password", "Object does not exist"}},
       std::nullopt,
       std::string("Failed to load password from keyring: Object does not exist") + hint},
  };
  for (const auto& c : cases) {
    fakes::MemoryCredentialStore store;
    store.secrets = c.secrets;
    store.failing_reads = c.failing_reads;
    Config config;
    config.file_login = c.file_login;
    const auto login = read_broker_login(config, store);
    if (c.login) {
      ASSERT_TRUE(login.ok()) << c.name << ": " << login.error().display();
      EXPECT_EQ(*login, *c.login) << c.name;
    } else {
      ASSERT_FALSE(login.ok()) << c.name;
      EXPECT_EQ(login.error().kind(), Error::Kind::Config) << c.name;
      EXPECT_EQ(login.error().text(), c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace vexmoor
