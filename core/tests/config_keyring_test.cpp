// The system credential store against the real Secret Service. These tests
// change the keyring's "vexmoor" entries, so they run only inside
// scripts/with-keyring.sh (private D-Bus session, throw-away keyring).
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "vexmoor/config.hpp"
#include "vexmoor/testsupport/process.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"

namespace vexmoor {
namespace {

using testsupport::read_file;
using testsupport::run_program;
using testsupport::TempDir;

testsupport::RunResult secret_tool(const std::vector<std::string>& args,
                                   const std::string& stdin_path = {}) {
  testsupport::ProcessOptions options;
  options.stdin_path = stdin_path;
  options.timeout = std::chrono::seconds(30);
  const auto run = run_program("secret-tool", args, options);
  EXPECT_TRUE(run.ok()) << run.error().display();
  return run.ok() ? *run : testsupport::RunResult{};
}

class Keyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("VEXMOOR_TEST_KEYRING") == nullptr) {
      GTEST_SKIP() << "needs the private keyring of scripts/with-keyring.sh";
    }
    clear("username");
    clear("password");
  }

  static void clear(const std::string& user) {
    secret_tool({"clear", "service", "vexmoor", "username", user});
  }

  // What other programs see under service=vexmoor, username=<user>.
  static std::string lookup(const std::string& user) {
    return secret_tool({"lookup", "service", "vexmoor", "username", user}).out;
  }

  // Items that match, whatever their schema: secret-tool prints one "[/path]"
  // line per item.
  static int items_for(const std::string& user) {
    const std::string out =
        secret_tool({"search", "--all", "service", "vexmoor", "username", user}).out;
    int count = 0;
    std::size_t line = 0;
    while (line < out.size()) {
      if (out.compare(line, 2, "[/") == 0) ++count;
      const std::size_t end = out.find('\n', line);
      if (end == std::string::npos) break;
      line = end + 1;
    }
    return count;
  }

  TempDir dir;
};

std::string read_secret(const std::string& user) {
  auto entry = get_entry(user);
  EXPECT_TRUE(entry.ok());
  auto secret = (*entry)->read_secret();
  return secret.ok() ? *secret : "<error: " + secret.error().text() + ">";
}

TEST_F(Keyring, WrittenSecretsAreSeenByOtherTools) {
  auto entry = get_entry("username");
  ASSERT_TRUE(entry.ok());
  ASSERT_TRUE((*entry)->write_secret("trader \xf0\x9f\x98\x80").ok());
  EXPECT_EQ(read_secret("username"), "trader \xf0\x9f\x98\x80");
  EXPECT_EQ(lookup("username"), "trader \xf0\x9f\x98\x80");
  EXPECT_EQ(read_secret("password"), "<error: No matching entry found in secure storage>");
}

TEST_F(Keyring, EntriesStoredBySecretToolAreFoundAndUpdatedInPlace) {
  const auto secret_file = dir.write("secret", "from-secret-tool");
  const auto stored =
      secret_tool({"store", "--label", "x", "service", "vexmoor", "username", "password"},
                  secret_file.string());
  ASSERT_EQ(stored.exit_status, 0) << stored;
  EXPECT_EQ(read_secret("password"), "from-secret-tool");

  auto entry = get_entry("password");
  ASSERT_TRUE((*entry)->write_secret("replaced").ok());
  EXPECT_EQ(read_secret("password"), "replaced");
  EXPECT_EQ(lookup("password"), "replaced");
  EXPECT_EQ(items_for("password"), 1) << "the old item must be updated, not joined by a new one";
}

TEST_F(Keyring, SecretsAreKeptByteForByte) {
  const std::string secret("nul\0inside \"quotes\" \\", 21);
  auto entry = get_entry("password");
  ASSERT_TRUE((*entry)->write_secret(secret).ok());
  EXPECT_EQ(read_secret("password"), secret);
}

TEST_F(Keyring, LoadMovesCredentialsIntoTheKeyringOnce) {
  const auto path = dir.write("config.toml", R"([broker]
base_url = "https://dx.example"
username = "trader"
password = "pa55 word"

[tui]
refresh_ms = 250
)");
  const auto first = Config::load(path.string());
  ASSERT_TRUE(first.ok()) << first.error().display();
  EXPECT_EQ(lookup("username"), "trader");
  EXPECT_EQ(lookup("password"), "pa55 word");

  const std::string rewritten = *read_file(path);
  EXPECT_EQ(rewritten.find("username"), std::string::npos) << rewritten;
  EXPECT_EQ(rewritten.find("password"), std::string::npos) << rewritten;

  const auto second = Config::load(path.string());
  ASSERT_TRUE(second.ok()) << second.error().display();
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(second->tui.refresh_ms, 250u);
  EXPECT_EQ(*read_file(path), rewritten);
}

}  // namespace
}  // namespace vexmoor
