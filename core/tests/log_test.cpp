// The core's one log sink: standard error by default, or a sink a front end
// installs, which then gets every line the core writes and standard error
// none of them.
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "memory_credential_store.hpp"
#include "vexmoor/config.hpp"
#include "vexmoor/error.hpp"
#include "vexmoor/log.hpp"
#include "vexmoor/state.hpp"
#include "vexmoor/testsupport/stderr_text.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"

namespace vexmoor {
namespace {

using testsupport::stderr_of;

// The lines a sink received, from any thread.
class Collected {
 public:
  log::Sink sink() const {
    return [lines = lines_](std::string_view line) {
      std::lock_guard lock(lines->mutex);
      lines->texts.emplace_back(line);
    };
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(lines_->mutex);
    return lines_->texts;
  }

 private:
  struct Lines {
    std::mutex mutex;
    std::vector<std::string> texts;
  };
  std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
};

TEST(Log, StandardErrorGetsEachLineMadeSafeWhenNoSinkIsInstalled) {
  const std::string said = stderr_of([] {
    log::write("[x] plain\n");
    log::write("[x] \x1b[2Jcleared\n");
    log::write("[x] no line feed");
  });
  EXPECT_EQ(said, "[x] plain\n[x] \xEF\xBF\xBD[2Jcleared\n[x] no line feed");
}

// The state's traces, the configuration's warnings and any other line of the
// core go to the installed sink, made safe; once it is gone, standard error
// has them again.
TEST(Log, AnInstalledSinkSeesEveryLineAndStandardErrorNone) {
  testsupport::TempDir dir;
  const auto path = dir.write(
      "config.toml", "[broker]\nbase_url = \"u\"\nusername = \"trader\"\npassword = \"pw\"\n");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  fakes::MemoryCredentialStore store;
  store.failing_writes = {"username"};
  Collected seen;
  const std::string said = stderr_of([&] {
    {
      log::ScopedSink installed(seen.sink());
      log::ScopedDebugLines debug_lines;
      AppState state;
      state.apply(event::AccountSwitched{"ACC1"});
      ASSERT_TRUE(Config::load(path.string(), store).ok());
      log::write(
          "[x] \x07"
          "bell\n");
    }
    log::write("[x] after\n");
  });
  EXPECT_EQ(said, "[x] after\n");
  const std::string file = path.string();
  EXPECT_EQ(seen.lines(),
            (std::vector<std::string>{
                "[state] ACCOUNT_SWITCHED: old=None new=ACC1\n",
                "[state] ACCOUNT_SWITCHED: account ACC1 not found in accounts list\n",
                fmt::format("[config] credential store unreachable (the store is locked): this run "
                            "uses the login in {}, which keeps it until a run can move it into the "
                            "store\n",
                            file),
                fmt::format("[config] {} holds a password and other users may read it: run chmod "
                            "600 {}\n",
                            file, file),
                // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): split to end the hex escape
                "[x] \xEF\xBF\xBD"
                "bell\n",
            }));
}

TEST(Log, ScopedSinksNestAndPutBackTheOneBefore) {
  Collected outer;
  Collected inner;
  {
    log::ScopedSink outer_sink(outer.sink());
    log::write("one\n");
    {
      log::ScopedSink inner_sink(inner.sink());
      log::write("two\n");
    }
    log::write("three\n");
  }
  EXPECT_EQ(outer.lines(), (std::vector<std::string>{"one\n", "three\n"}));
  EXPECT_EQ(inner.lines(), (std::vector<std::string>{"two\n"}));
}

TEST(Log, DebugLinesOnlyWhileAskedFor) {
  if (debug_enabled()) GTEST_SKIP() << "VEXMOOR_DEBUG is set for this run";
  Collected seen;
  log::ScopedSink installed(seen.sink());
  EXPECT_FALSE(log::debug_lines());
  log::debug("[x] hidden\n");
  {
    log::ScopedDebugLines debug_lines;
    EXPECT_TRUE(log::debug_lines());
    log::debug("[x] shown\n");
  }
  EXPECT_FALSE(log::debug_lines());
  log::debug("[x] hidden again\n");
  EXPECT_EQ(seen.lines(), std::vector<std::string>{"[x] shown\n"});
}

// Threads keep writing while the sink changes under them: each line arrives
// whole, at exactly one of the sinks.
TEST(Log, EveryLineReachesOneSinkWhileSinksChange) {
  constexpr int kThreads = 4;
  constexpr int kLinesEach = 2000;
  Collected first;
  Collected second;
  log::ScopedSink installed(first.sink());
  std::vector<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLinesEach; ++i) expected.push_back(fmt::format("[t{}] line {}\n", t, i));
  }
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < kLinesEach; ++i) log::write(fmt::format("[t{}] line {}\n", t, i));
    });
  }
  for (int swap = 0; swap < 200; ++swap)
    log::replace_sink(swap % 2 == 0 ? second.sink() : first.sink());
  for (std::thread& writer : writers) writer.join();

  std::vector<std::string> arrived = first.lines();
  const std::vector<std::string> more = second.lines();
  arrived.insert(arrived.end(), more.begin(), more.end());
  std::sort(arrived.begin(), arrived.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(arrived, expected);
}

}  // namespace
}  // namespace vexmoor
