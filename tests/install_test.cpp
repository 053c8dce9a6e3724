// `cmake --install` into a temporary prefix: the installed program runs on
// its own, the manual page renders without warnings, and the bash completion
// offers every command and option that the program's help lists.
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vexmoor/testsupport/process.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"

namespace vexmoor {
namespace {

using testsupport::ProcessOptions;
using testsupport::run_program;
using testsupport::RunResult;
using testsupport::TempDir;

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const ProcessOptions& options = {}) {
  auto result = run_program(program, args, options);
  EXPECT_TRUE(result.ok()) << program << ": " << result.error().display();
  return result.ok() ? *result : RunResult{};
}

bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || c == '-'; }

// The leading run of [a-z-] in `text` from `at`, when it starts with a letter.
std::string name_at(const std::string& text, std::size_t at) {
  if (at >= text.size() || text[at] < 'a' || text[at] > 'z') return {};
  std::size_t end = at;
  while (end < text.size() && is_name_char(text[end])) ++end;
  return text.substr(at, end - at);
}

// Lines of a help text listing a command: two spaces, the name, two spaces.
std::vector<std::string> listed_commands(const std::string& help) {
  std::vector<std::string> found;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("  ")) continue;
    const std::string name = name_at(line, 2);
    if (!name.empty() && line.compare(2 + name.size(), 2, "  ") == 0) found.push_back(name);
  }
  return found;
}

// Long options of a help text: indented, an optional "-x," before "--name".
std::vector<std::string> listed_options(const std::string& help) {
  std::vector<std::string> found;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    std::size_t at = line.find_first_not_of(' ');
    if (at == 0 || at == std::string::npos) continue;
    if (line.size() > at + 2 && line[at] == '-' && line[at + 1] >= 'a' && line[at + 1] <= 'z' &&
        line[at + 2] == ',') {
      at += 3;
    }
    if (line.compare(at, 2, "--") != 0) continue;
    const std::string name = name_at(line, at + 2);
    if (!name.empty()) found.push_back("--" + name);
  }
  return found;
}

// Whether a rendered manual section has an entry tagged `command`.
bool has_entry(const std::string& section, const std::string& command) {
  const std::string tag = "\n       " + command;
  for (std::size_t at = section.find(tag); at != std::string::npos;
       at = section.find(tag, at + 1)) {
    const std::size_t after = at + tag.size();
    if (after < section.size() && (section[after] == ' ' || section[after] == '\n')) return true;
  }
  return false;
}

class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new TempDir;
    // The program's files; the library's are library_install_test's.
    const RunResult installed =
        run(VEXMOOR_CMAKE_COMMAND, {"--install", testsupport::build_path(""), "--prefix",
                                    prefix_->path().string(), "--component", "vexmoor"});
    ASSERT_EQ(installed.exit_status, 0) << installed;
    installed_ = true;
  }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }
  // A failure in SetUpTestSuite would only skip the case; this fails it.
  void SetUp() override { ASSERT_TRUE(installed_) << "cmake --install failed (above)"; }

  static std::filesystem::path at(std::string_view relative) { return *prefix_ / relative; }
  static std::string program() { return at("bin/vexmoor-cli").string(); }

  // The installed program with nothing of the build tree around it.
  static RunResult run_installed(const std::vector<std::string>& args) {
    ProcessOptions options;
    options.clear_env = true;
    options.env = {{"PATH", "/usr/bin:/bin"}, {"HOME", prefix_->path().string()}};
    options.cwd = "/";
    return run(program(), args, options);
  }

  // What the completion function offers for `line` (the last word, possibly
  // empty, is the one being completed), one word per line, run from `cwd`.
  static std::vector<std::string> complete(const std::string& line, const std::string& cwd = "/") {
    const std::string script = R"(
      source "$1"
      read -ra COMP_WORDS <<<"$2"
      [[ -z $2 || $2 == *" " ]] && COMP_WORDS+=("")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      _vexmoor_cli
      printf "%s\n" "${COMPREPLY[@]}")";
    ProcessOptions options;
    options.cwd = cwd;
    const RunResult result =
        run("bash",
            {"--norc", "-c", script, "bash",
             at("share/bash-completion/completions/vexmoor-cli").string(), "vexmoor-cli " + line},
            options);
    EXPECT_EQ(result.exit_status, 0) << result;
    std::vector<std::string> words;
    std::istringstream lines(result.out);
    for (std::string word; std::getline(lines, word);) {
      if (!word.empty()) words.push_back(word);
    }
    return words;
  }

  // The commands the installed program's help lists.
  static std::vector<std::string> help_commands() {
    return listed_commands(run_installed({"--help"}).out);
  }

  static TempDir* prefix_;
  static bool installed_;
};

TempDir* Installed::prefix_ = nullptr;
bool Installed::installed_ = false;

TEST_F(Installed, EveryFileIsInItsPlace) {
  for (const char* file :
       {"bin/vexmoor-cli", "share/man/man1/vexmoor-cli.1.gz",
        "share/bash-completion/completions/vexmoor-cli", "share/doc/vexmoor/README.md",
        "share/doc/vexmoor/config.example.toml", "share/doc/vexmoor/copyright"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(at(file))) << file;
  }
  EXPECT_EQ(std::filesystem::status(at("bin/vexmoor-cli")).permissions() &
                std::filesystem::perms::owner_exec,
            std::filesystem::perms::owner_exec);
}

TEST_F(Installed, TheProgramRunsOnItsOwn) {
  const RunResult help = run_installed({"--help"});
  EXPECT_EQ(help.exit_status, 0) << help;
  EXPECT_TRUE(help.out.starts_with("Quillon Trader CLI\n")) << help;
  EXPECT_GE(help_commands().size(), 5u) << help;

  const RunResult missing = run_installed({"-c", "/nonexistent.toml", "status"});
  EXPECT_EQ(missing.exit_status, 1) << missing;
  EXPECT_EQ(missing.err,
            "Error loading config: config error: Config file not found: /nonexistent.toml. Copy "
            "config.example.toml to /nonexistent.toml\n");
}

TEST_F(Installed, TheManualPageRendersWithoutWarningsAndCoversEveryCommand) {
  ProcessOptions options;
  options.env = {{"MANWIDTH", "80"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}};
  const RunResult page =
      run("man", {"--warnings", "-l", at("share/man/man1/vexmoor-cli.1.gz").string()}, options);
  EXPECT_EQ(page.exit_status, 0) << page;
  EXPECT_EQ(page.err, "");
  for (const char* section :
       {"NAME", "SYNOPSIS", "OPTIONS", "COMMANDS", "CONFIGURATION", "CREDENTIAL STORE",
        "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES"}) {
    EXPECT_NE(page.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
  }
  // Each command is the tag of an entry under COMMANDS.
  const std::string commands = page.out.substr(page.out.find("\nCOMMANDS\n"));
  for (const std::string& command : help_commands()) {
    EXPECT_TRUE(has_entry(commands, command)) << command;
  }
}

TEST_F(Installed, TheCompletionCompletesCommandsOptionsAndTheConfigFile) {
  TempDir cwd;
  cwd.write("my.toml", "");
  cwd.write("other.conf", "");
  const struct {
    const char* line;
    std::vector<std::string> expected;
  } cases[] = {
      {"sta", {"status"}},
      {"-c my.toml pos", {"positions"}},
      {"-", {"-c", "--config", "-h", "--help"}},
      {"-c m", {"my.toml"}},
      {"--config ot", {"other.conf"}},
      {"sell EUR/USD 1 --tif G", {"GTC"}},
      {"help canc", {"cancel"}},
      {"orders --j", {"--json"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(complete(c.line, cwd.path().string()), c.expected) << c.line;
}

// The completion's tables against the program's own help: every command,
// and every option of each command.
TEST_F(Installed, TheCompletionKnowsEveryCommandAndOption) {
  const std::vector<std::string> offered = complete("");
  const std::set<std::string> offered_commands(offered.begin(), offered.end());
  for (const std::string& command : help_commands()) {
    EXPECT_TRUE(offered_commands.contains(command)) << command;
    const RunResult help = run_installed({command, "--help"});
    const std::vector<std::string> options = listed_options(help.out);
    const std::vector<std::string> completed = complete(command + " --");
    const std::set<std::string> completed_options(completed.begin(), completed.end());
    for (const std::string& option : options) {
      EXPECT_TRUE(completed_options.contains(option)) << command << " " << option;
    }
  }
}

}  // namespace
}  // namespace vexmoor
