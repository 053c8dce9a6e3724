// Replacing the configuration file: all or nothing, attributes kept.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "base/config_file.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"

namespace vexmoor::config_detail {
namespace {

using testsupport::read_file;
using testsupport::TempDir;

std::size_t entries_in(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                std::filesystem::directory_iterator{}));
}

TEST(ReplaceFileAtomically, CreatesMissingFoldersAndTheFile) {
  const TempDir dir;
  const auto path = dir / "a/b/config.toml";
  ASSERT_TRUE(replace_file_atomically(path, "new\n").ok());
  EXPECT_EQ(read_file(path), "new\n");
  EXPECT_EQ(entries_in(dir / "a/b"), 1u);
}

TEST(ReplaceFileAtomically, ReplacesTheContentAsANewFileWithTheOldMode) {
  const TempDir dir;
  const auto path = dir.write("config.toml", "old text that is longer\n");
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  ASSERT_TRUE(replace_file_atomically(path, "new\n").ok());
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(read_file(path), "new\n");
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  EXPECT_NE(after.st_ino, before.st_ino) << "the new text must arrive by rename";
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(ReplaceFileAtomically, FollowsAChainOfLinks) {
  const TempDir dir;
  const auto real = dir.write("real.toml", "old\n");
  ASSERT_EQ(::symlink("real.toml", (dir / "one").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "one").c_str(), (dir / "two").c_str()), 0);
  ASSERT_TRUE(replace_file_atomically(dir / "two", "new\n").ok());
  EXPECT_EQ(read_file(real), "new\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "one"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "two"));
}

TEST(ReplaceFileAtomically, FailsOnALinkLoopAndWritesNothing) {
  const TempDir dir;
  ASSERT_EQ(::symlink("b", (dir / "a").c_str()), 0);
  ASSERT_EQ(::symlink("a", (dir / "b").c_str()), 0);
  EXPECT_FALSE(replace_file_atomically(dir / "a", "new\n").ok());
  EXPECT_EQ(entries_in(dir.path()), 2u);
}

TEST(ReplaceFileAtomically, LeavesANonRegularTargetAlone) {
  const TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(replace_file_atomically(dir / "folder", "new\n").ok());
  EXPECT_FALSE(replace_file_atomically(dir / "fifo", "new\n").ok());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));
  EXPECT_EQ(entries_in(dir.path()), 2u);
}

TEST(ReplaceFileAtomically, FailsWhenAParentIsAFile) {
  const TempDir dir;
  dir.write("plain", "x");
  EXPECT_FALSE(replace_file_atomically(dir / "plain/config.toml", "new\n").ok());
  EXPECT_EQ(read_file(dir / "plain"), "x");
}

// A write that fails half-way (here: the file size limit) must leave the
// old file byte for byte and no temporary file behind.
TEST(ReplaceFileAtomically, AFailedWriteKeepsTheOldFile) {
  const TempDir dir;
  const std::string old_text = "[broker]\nbase_url = \"u\"\n";
  const auto path = dir.write("config.toml", old_text);

  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto replaced = replace_file_atomically(path, std::string(4096, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &previous, nullptr);

  ASSERT_FALSE(replaced.ok());
  EXPECT_EQ(replaced.error().kind(), Error::Kind::Io);
  EXPECT_EQ(read_file(path), old_text);
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(ReadFileBytes, ReadsBinaryContentAndReportsSystemErrors) {
  const TempDir dir;
  const std::string content("a\0b\xff", 4);
  EXPECT_EQ(*read_file_bytes(dir.write("bin", content)), content);
  const auto missing = read_file_bytes(dir / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "No such file or directory");
}

}  // namespace
}  // namespace vexmoor::config_detail
