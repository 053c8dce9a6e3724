// Loading with no reachable credential store: the load succeeds and the file
// keeps its credentials. The session bus address points to nothing, set
// before the first use of the store in this process.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "vexmoor/config.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"

namespace vexmoor {
namespace {

using testsupport::TempDir;

class NoKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
  }
  TempDir dir;
};

TEST_F(NoKeyring, LoadSucceedsAndTheFileKeepsItsCredentials) {
  const std::string text =
      "[broker]\nbase_url = \"https://dx.example\"\nusername = \"trader\"\npassword = \"pw\"\n";
  const auto path = dir.write("config.toml", text);
  const auto loaded = Config::load(path.string());
  ASSERT_TRUE(loaded.ok()) << loaded.error().display();
  EXPECT_EQ(loaded->broker.base_url, "https://dx.example");
  EXPECT_FALSE(loaded->broker.username);
  EXPECT_FALSE(loaded->broker.password);
  EXPECT_EQ(testsupport::read_file(path), text);

  // This run logs in with the file's login instead of failing at the store.
  const auto login = read_broker_login(*loaded, system_credential_store());
  ASSERT_TRUE(login.ok()) << login.error().display();
  EXPECT_EQ(*login, (BrokerLogin{"trader", "pw"}));
}

TEST_F(NoKeyring, WithoutALoginInTheFileTheFailureNamesBothFixes) {
  const auto loaded =
      Config::load(dir.write("config.toml", "[broker]\nbase_url = \"u\"\n").string());
  ASSERT_TRUE(loaded.ok()) << loaded.error().display();
  const auto login = read_broker_login(*loaded, system_credential_store());
  ASSERT_FALSE(login.ok());
  EXPECT_EQ(
      login.error().display(),
      "config error: Failed to load username from keyring: Could not connect: No such file or "
      "directory \u2014 no credential store could be reached: start a Secret Service (for example "
      "gnome-keyring-daemon --unlock inside dbus-run-session) or put username and password under "
      "[broker] in the configuration file");
}

TEST_F(NoKeyring, ReadingAnEntryGivesTheStoresOwnError) {
  auto entry = get_entry("username");
  ASSERT_TRUE(entry.ok());
  const auto secret = (*entry)->read_secret();
  ASSERT_FALSE(secret.ok());
  EXPECT_EQ(secret.error().kind(), Error::Kind::Config);
  EXPECT_EQ(secret.error().text(), "Could not connect: No such file or directory");
}

}  // namespace
}  // namespace vexmoor
