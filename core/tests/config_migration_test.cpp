// Moving credentials from the file into the store, with a store in memory.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "memory_credential_store.hpp"
#include "vexmoor/config.hpp"
#include "vexmoor/testsupport/stderr_text.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"

namespace vexmoor {
namespace {

using testsupport::read_file;
using testsupport::stderr_of;
using testsupport::TempDir;

constexpr const char* with_credentials = R"(# my settings
theme = "dark"

[broker]
base_url = "https://dx.example"
username = "trader"
password = "s3cret \"quoted\""
ignored = 1

[account]
id = "ACC-1"
)";

struct stat stat_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status;
}

class Migration : public ::testing::Test {
 protected:
  TempDir dir;
  fakes::MemoryCredentialStore store;
  std::filesystem::path path = dir.write("config.toml", with_credentials);

  Config load_ok(const std::filesystem::path& from) {
    const auto loaded = Config::load(from.string(), store);
    EXPECT_TRUE(loaded.ok()) << loaded.error().display();
    return loaded.ok() ? *loaded : Config{};
  }
};

TEST_F(Migration, MovesBothIntoTheStoreAndRewritesTheFile) {
  const Config first = load_ok(path);
  EXPECT_FALSE(first.broker.username);
  EXPECT_FALSE(first.broker.password);
  EXPECT_FALSE(first.file_login) << "the store holds the login now";
  EXPECT_EQ(store.secrets["username"], "trader");
  EXPECT_EQ(store.secrets["password"], "s3cret \"quoted\"");

  const std::string rewritten = *read_file(path);
  EXPECT_EQ(rewritten.find("trader"), std::string::npos) << rewritten;
  EXPECT_EQ(rewritten.find("s3cret"), std::string::npos) << rewritten;
  // The defaults are written out when the file had no bindings.
  EXPECT_NE(rewritten.find("key = \"Shift+X\""), std::string::npos) << rewritten;

  const struct stat before = stat_of(path);
  const Config second = load_ok(path);
  EXPECT_EQ(second, first);
  EXPECT_EQ(*read_file(path), rewritten);
  EXPECT_EQ(stat_of(path).st_ino, before.st_ino) << "a second load must not rewrite the file";
  EXPECT_EQ(store.writes, 2);
}

TEST_F(Migration, NothingMovesWhenEitherIsEmptyOrAlone) {
  for (const char* credentials :
       {"username = \"trader\"\npassword = \"\"\n", "username = \"\"\npassword = \"pw\"\n",
        "username = \"trader\"\n", "password = \"pw\"\n"}) {
    const std::string text = std::string("[broker]\nbase_url = \"u\"\n") + credentials;
    const auto file = dir.write("partial.toml", text);
    const Config config = load_ok(file);
    EXPECT_FALSE(config.broker.username);
    EXPECT_FALSE(config.broker.password);
    EXPECT_FALSE(config.file_login);
    EXPECT_EQ(*read_file(file), text);
  }
  EXPECT_EQ(store.writes, 0);
}

// The run goes on with the file's login in memory; the file keeps it.
TEST_F(Migration, AFailingStoreLeavesTheFileAsItWas) {
  for (const char* failing : {"username", "password"}) {
    store.failing_writes = {failing};
    const struct stat before = stat_of(path);
    const Config config = load_ok(path);
    EXPECT_FALSE(config.broker.username);
    EXPECT_EQ(config.file_login, (BrokerLogin{"trader", "s3cret \"quoted\""})) << failing;
    EXPECT_EQ(config.account.id, "ACC-1");
    EXPECT_EQ(*read_file(path), with_credentials);
    EXPECT_EQ(stat_of(path).st_ino, before.st_ino);
  }
}

// The store took the login, the rewrite did not happen (a full disk here):
// the user is told the password is still in the file, and that others may
// read it.
TEST_F(Migration, AFailedRewriteSaysThePasswordIsStillInTheFile) {
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  rlimit before{};
  ::getrlimit(RLIMIT_FSIZE, &before);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  const std::string said = stderr_of([&] {
    rlimit tiny = before;
    tiny.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    load_ok(path);
    ::setrlimit(RLIMIT_FSIZE, &before);
  });
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(store.secrets["password"], "s3cret \"quoted\"");
  EXPECT_EQ(*read_file(path), with_credentials);
  EXPECT_EQ(said,
            "[config] unknown key broker.ignored (line 8) ignored\n"
            "[config] moved the login into the credential store, but could not rewrite " +
                path.string() +
                " without it (File too large): the password is still in the file; remove the "
                "username and "
                "password lines from it\n"
                "[config] " +
                path.string() + " holds a password and other users may read it: run chmod 600 " +
                path.string() + "\n");
}

TEST_F(Migration, ReadableByOthersIsSaidOnlyWhileThePasswordStaysInTheFile) {
  const struct {
    mode_t mode;
    bool store_fails;
    bool warned;
  } cases[] = {{0600, true, false}, {0640, true, true}, {0604, true, true}, {0644, false, false}};
  for (const auto& c : cases) {
    const auto file = dir.write("mode.toml", with_credentials);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    store.failing_writes =
        c.store_fails ? std::set<std::string>{"password"} : std::set<std::string>{};
    const std::string said = stderr_of([&] { load_ok(file); });
    EXPECT_EQ(said.find("chmod 600 " + file.string()) != std::string::npos, c.warned)
        << c.mode << ": " << said;
  }
}

TEST_F(Migration, KeepsThePermissionBits) {
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  load_ok(path);
  EXPECT_EQ(stat_of(path).st_mode & 07777, 0640u);
}

TEST_F(Migration, RewritesTheTargetOfASymlinkAndKeepsTheLink) {
  const auto real = dir.write("real/config.toml", with_credentials);
  std::filesystem::create_directories(dir / "links");
  const auto link = dir / "links/config.toml";
  ASSERT_EQ(::symlink("../real/config.toml", link.c_str()), 0);

  const Config config = load_ok(link);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link), "../real/config.toml");
  EXPECT_EQ(read_file(real)->find("trader"), std::string::npos);
  EXPECT_EQ(load_ok(real), config);
  // No temporary file is left beside the target or the link.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "real"), {}), 1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "links"), {}), 1);
}

TEST_F(Migration, KeepsEmptyHotkeysEmpty) {
  const auto file =
      dir.write("empty-keys.toml",
                "hotkeys = []\n[broker]\nbase_url = \"u\"\nusername = \"a\"\npassword = \"b\"\n");
  const Config first = load_ok(file);
  EXPECT_TRUE(first.hotkeys.empty());
  EXPECT_EQ(load_ok(file), first);
}

}  // namespace
}  // namespace vexmoor
