// The command-line parser: what it yields and with which exit status it ends.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "args.hpp"

namespace vexmoor::cli {
namespace {

struct Parsed {
  ParseOutcome outcome;
  std::string out;
  std::string err;
};

Parsed parse(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  ParseOutcome outcome = parse_command_line(args, out, err);
  return {outcome, out.str(), err.str()};
}

TEST(ParseCommandLine, SubcommandsAndTheConfigOption) {
  const struct {
    std::vector<std::string> args;
    CliCommand command;
    std::optional<std::string> config;
  } cases[] = {
      {{"status"}, CliCommand::Status, std::nullopt},
      {{"positions"}, CliCommand::Positions, std::nullopt},
      {{"orders"}, CliCommand::Orders, std::nullopt},
      {{"accounts"}, CliCommand::Accounts, std::nullopt},
      {{"probe-history"}, CliCommand::ProbeHistory, std::nullopt},
      {{"-c", "./my.toml", "positions"}, CliCommand::Positions, "./my.toml"},
      {{"--config", "a b.toml", "orders"}, CliCommand::Orders, "a b.toml"},
      {{"--config=x.toml", "orders"}, CliCommand::Orders, "x.toml"},
      {{"-cx.toml", "accounts"}, CliCommand::Accounts, "x.toml"},
      {{"-c", "", "status"}, CliCommand::Status, ""},
  };
  for (const auto& c : cases) {
    const Parsed parsed = parse(c.args);
    ASSERT_TRUE(parsed.outcome.cli.has_value()) << c.args.front() << "\n" << parsed.err;
    EXPECT_EQ(parsed.outcome.cli->command, c.command);
    EXPECT_EQ(parsed.outcome.cli->config, c.config);
    EXPECT_EQ(parsed.out + parsed.err, "");
  }
}

TEST(ParseCommandLine, ErrorsEndWithStatusTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"status", "-c", "x.toml"}, {"bogus"},          {"-c", "x.toml"}, {"status", "orders"},
      {"-c"},                     {"-c", "a", "-c", "b", "status"},     {"--version"},
      {"help", "bogus"},          {"status", "extra"},
  };
  for (const auto& args : cases) {
    const Parsed parsed = parse(args);
    EXPECT_FALSE(parsed.outcome.cli.has_value()) << args.front();
    EXPECT_EQ(parsed.outcome.exit_status, 2) << args.front();
    EXPECT_EQ(parsed.out, "");
    EXPECT_TRUE(parsed.err.ends_with("Run with --help for more information.\n")) << parsed.err;
  }
}

TEST(ParseCommandLine, HelpInEveryFormEndsWithStatusZero) {
  const Parsed full = parse({"--help"});
  EXPECT_TRUE(full.out.starts_with("Quillon Trader CLI\nUsage: vexmoor-cli [OPTIONS] SUBCOMMAND\n"));
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-h"}, {"help"}, {"-c", "x.toml", "help"}}) {
    const Parsed parsed = parse(args);
    EXPECT_FALSE(parsed.outcome.cli.has_value());
    EXPECT_EQ(parsed.outcome.exit_status, 0);
    EXPECT_EQ(parsed.out, full.out);
    EXPECT_EQ(parsed.err, "");
  }
  const Parsed sub = parse({"status", "--help"});
  EXPECT_EQ(sub.outcome.exit_status, 0);
  EXPECT_TRUE(sub.out.starts_with("Connect and show account status\nUsage: vexmoor-cli status"));
  EXPECT_EQ(parse({"help", "status"}).out, sub.out);
}

TEST(ParseCommandLine, NoArgumentsPrintsTheFullHelpToStderr) {
  const Parsed parsed = parse({});
  EXPECT_EQ(parsed.outcome.exit_status, 2);
  EXPECT_EQ(parsed.out, "");
  EXPECT_EQ(parsed.err, parse({"--help"}).out);
}

}  // namespace
}  // namespace vexmoor::cli
