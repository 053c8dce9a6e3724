// The built vexmoor-cli: its command-line surface, configuration failures
// and the start of a run, compared byte for byte.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vexmoor/testsupport/process.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"

namespace vexmoor {
namespace {

using testsupport::cli_path;
using testsupport::ProcessOptions;
using testsupport::RunResult;
using testsupport::TempDir;

constexpr const char* full_help = R"(Quillon Trader CLI
Usage: vexmoor-cli [OPTIONS] SUBCOMMAND

Options:
  -h,--help                   Print this help message and exit
  -c,--config CONFIG          Path to config file

Reports:
  status                      Connect and show account status
  positions                   Connect and show open positions
  orders                      Connect and show pending orders
  accounts                    Show accounts
  probe-history               Probe trade journal and trade history endpoints (dumps raw JSON)
  fills                       Show today's fills (or since a day): price, quantity, commission, realised P&L
  pnl                         Show the day's P&L: realised, unrealised, daily, and per position

Trading:
  buy                         Buy: MARKET, LIMIT (--limit), STOP (--stop), trailing stop (--trail); --sl/--tp protect it
  sell                        Sell: MARKET, LIMIT (--limit), STOP (--stop), trailing stop (--trail); --sl/--tp protect it
  cancel                      Cancel a pending order
  modify                      Change a pending order's limit, stop or quantity (IBKR)
  close                       Close a position, or half of it
  flatten                     Cancel every pending order of the account, then close every position
  search                      Search the broker's symbols
  instrument                  Show an instrument's details
  journal                     Show the order journal: what was sent and what became of it
  reconcile                   Look up on the broker every journal entry whose outcome is not known
  risk                        Show the account's risk rules, the day's loss, drawdown and orders, and what they refuse now

Live:
  quote                       Show bid, ask and last of symbols, from the live stream
  watch                       Follow the account live until Ctrl-C: full screen on a terminal, else one line per event
  tui                         Full-screen trading: live account, watchlist and the configured hotkeys
  guard                       Watch the risk rules until Ctrl-C: at the daily loss or drawdown limit lock, and flatten if asked

Program:
  version                     Print the program's version (no configuration, no connection)

Help:
  help                        Print this help or the help of the given subcommand

A command's arguments and an example: vexmoor-cli help COMMAND
Configuration: ~/.config/vexmoor/config.toml, or the file given with -c
  (-c goes before the command).
Environment: VEXMOOR_DEBUG (any value) adds debug traces on standard error.
Exit status: 0 done; 1 the configuration, the connection or the broker
  failed, the broker refused, or an order was not confirmed in time;
  2 a command-line error, or an order not confirmed with --yes or at the prompt;
  3 an order's outcome is unknown (vexmoor-cli reconcile looks it up);
  130 Ctrl-C while an order's outcome was followed.
)";

// The progress line first and the failure last; the adapters may write
// their own diagnostic lines between the two.
bool connect_failed_after(const RunResult& run, const std::string& progress_line) {
  const std::string& err = run.err;
  if (!err.starts_with(progress_line) || !err.ends_with("\n")) return false;
  const std::size_t last_line = err.rfind('\n', err.size() - 2);
  return last_line != std::string::npos && last_line + 1 >= progress_line.size() &&
         err.compare(last_line + 1, 19, "Connection failed: ") == 0;
}

RunResult run_cli(const std::vector<std::string>& args, const ProcessOptions& options = {}) {
  const auto run = testsupport::run_program(cli_path(), args, options);
  EXPECT_TRUE(run.ok()) << run.error().display();
  return run.ok() ? *run : RunResult{};
}

constexpr const char* accounts_help = R"(Show accounts
Usage: vexmoor-cli accounts [OPTIONS]

Options:
  -h,--help                   Print this help message and exit
  --json                      Print one JSON document instead of text

Example: vexmoor-cli accounts --json
)";

// Runs whose whole output is fixed; none of them gets as far as connecting.
TEST(CliSurface, ExactOutputAndStatus) {
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int exit_status;
  } cases[] = {
      {{"--help"}, full_help, "", 0},
      {{"-h"}, full_help, "", 0},
      {{"help"}, full_help, "", 0},
      {{"help", "accounts"}, accounts_help, "", 0},
      {{"help", "help"},
       "Print this help or the help of the given subcommand\nUsage: vexmoor-cli help "
       "[OPTIONS]\n\nOptions:\n"
       "  -h,--help                   Print this help message and exit\n\nExample: vexmoor-cli "
       "help buy\n",
       "",
       0},
      {{}, "", full_help, 2},
      {{"status", "-c", "x.toml"},
       "",
       "-c goes before the command: vexmoor-cli -c x.toml status\n"
       "Run with --help for more information.\n",
       2},
      {{"-c", "/nonexistent.toml", "status"},
       "",
       "Error loading config: config error: Config file not found: /nonexistent.toml. Copy "
       "config.example.toml to /nonexistent.toml\n",
       1},
  };
  for (const auto& c : cases) {
    const RunResult run = run_cli(c.args);
    EXPECT_EQ(run.out, c.out) << run;
    EXPECT_EQ(run.err, c.err) << run;
    EXPECT_EQ(run.exit_status, c.exit_status) << run;
  }
}

TEST(CliConfig, LoadFailuresAreReportedWithStatusOne) {
  const TempDir dir;
  const struct {
    std::string path;
    std::string message;  // after "Error loading config: config error: "
  } cases[] = {
      {dir.write("syntax.toml", "[broker\n").string(),
       "Failed to parse " + (dir / "syntax.toml").string() +
           ": Error while parsing table header: expected ']', saw '\\n' (line 1, column 8)"},
      {dir.write("no-url.toml", "[broker]\nbroker_type = \"ibkr\"\n").string(),
       "Failed to parse " + (dir / "no-url.toml").string() +
           ": missing required key 'broker.base_url' (line 1, column 1)"},
      {dir.write("latin1.toml", "[broker]\nbase_url = \"\xe9\"\n").string(),
       "Failed to read " + (dir / "latin1.toml").string() + ": the file is not valid UTF-8 text"},
      {dir.path().string(), "Failed to read " + dir.path().string() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    const RunResult run = run_cli({"-c", c.path, "orders"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Error loading config: config error: " + c.message + "\n");
    EXPECT_EQ(run.exit_status, 1);
  }
}

TEST(CliConfig, DefaultPathComesFromHome) {
  const TempDir home;
  ProcessOptions options;
  options.env = {{"HOME", home.path().string()}};
  const std::string expected_path = (home / ".config/vexmoor/config.toml").string();
  RunResult run = run_cli({"accounts"}, options);
  EXPECT_EQ(run.err, "Error loading config: config error: Config file not found: " + expected_path +
                         ". Copy config.example.toml to " + expected_path + "\n");
  EXPECT_EQ(run.exit_status, 1);

  options.env = {{"HOME", std::nullopt}};
  run = run_cli({"accounts"}, options);
  EXPECT_EQ(run.err, "Error loading config: config error: Cannot determine home directory\n");
  EXPECT_EQ(run.exit_status, 1);
}

// Port 1 on loopback refuses at once, so each adapter's connect fails
// quickly, whatever its own message.
TEST(CliRun, ConnectsToTheConfiguredBrokerAndReportsTheFailure) {
  const TempDir dir;
  const struct {
    const char* toml;
    const char* subcommand;
    const char* progress;
  } cases[] = {
      {"[broker]\nbase_url = \"http://127.0.0.1:1\"\n", "status",
       "Connecting to http://127.0.0.1:1...\n"},
      {"[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"http://127.0.0.1:1/\"\n", "accounts",
       "Connecting to http://127.0.0.1:1/...\n"},
      {"[broker]\nbroker_type = \"ibkr\"\nbase_url = \"shown only\"\ngateway_address = "
       "\"127.0.0.1:1\"\n",
       "positions", "Connecting to shown only...\n"},
  };
  for (const auto& c : cases) {
    const auto path = dir.write("config.toml", c.toml);
    const RunResult run = run_cli({"-c", path.string(), c.subcommand});
    EXPECT_EQ(run.out, "") << run;
    EXPECT_TRUE(connect_failed_after(run, c.progress)) << run;
    EXPECT_EQ(run.exit_status, 1) << run;
  }
}

// With --json a failure after the arguments were read is also a document on
// standard output; standard error and the exit status are as without it.
TEST(CliRun, AFailureWithJsonIsADocumentOnStandardOutputToo) {
  const TempDir dir;
  const std::string missing = (dir / "missing.toml").string();
  const RunResult no_config = run_cli({"-c", missing, "status", "--json"});
  EXPECT_EQ(no_config.err, "Error loading config: config error: Config file not found: " + missing +
                               ". Copy config.example.toml to " + missing + "\n");
  EXPECT_EQ(no_config.out,
            R"({"error":{"kind":"Config","message":"config error: Config file not found: )" +
                missing + ". Copy config.example.toml to " + missing +
                R"(","code":"Unspecified"}})" + "\n");
  EXPECT_EQ(no_config.exit_status, 1);

  const auto ibkr = dir.write("ibkr.toml",
                              "[broker]\nbroker_type = \"ibkr\"\nbase_url = \"shown only\"\n"
                              "gateway_address = \"127.0.0.1:1\"\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"positions", "--json"},
        std::vector<std::string>{"buy", "AAPL", "1", "--yes", "--json"}}) {
    std::vector<std::string> full{"-c", ibkr.string()};
    full.insert(full.end(), args.begin(), args.end());
    const RunResult refused = run_cli(full);
    EXPECT_TRUE(connect_failed_after(refused, "Connecting to shown only...\n")) << refused;
    EXPECT_EQ(refused.exit_status, 1) << refused;
    const std::string prefix =
        R"({"error":{"kind":"Config","message":"config error: Failed to connect to )"
        R"(TWS/Gateway at 127.0.0.1:1 (client_id=2001): )";
    EXPECT_TRUE(refused.out.starts_with(prefix)) << refused;
    EXPECT_TRUE(refused.out.ends_with(R"(accepting API connections?","code":"Unavailable"}})"
                                      "\n"))
        << refused;
  }
}

TEST(CliRun, UnreachableKeyringLeavesTheCredentialsInTheFile) {
  const TempDir dir;
  const std::string text =
      "[broker]\nbase_url = \"http://127.0.0.1:1\"\nusername = \"trader\"\npassword = \"pw\"\n";
  const auto path = dir.write("config.toml", text);
  // Private, as a file holding a password should be (else a warning says so).
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ProcessOptions options;
  options.env = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()}};
  RunResult run = run_cli({"-c", path.string(), "status"}, options);
  // Said once, first: the run goes on with the file's login.
  const std::string said = "[config] credential store unreachable (";
  ASSERT_TRUE(run.err.starts_with(said)) << run;
  EXPECT_NE(run.err.find("this run uses the login in " + path.string() +
                         ", which keeps it until a run can move it "
                         "into the store\n"),
            std::string::npos)
      << run;
  run.err.erase(0, run.err.find('\n') + 1);
  EXPECT_TRUE(connect_failed_after(run, "Connecting to http://127.0.0.1:1...\n")) << run;
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(testsupport::read_file(path), text);
}

// A misspelt key is named, with the key it was probably meant to be, and
// the run goes on as if it were absent (here: a DXtrade connect).
TEST(CliRun, UnknownKeysAreNamedAndTheRunGoesOn) {
  const TempDir dir;
  const auto path =
      dir.write("config.toml",
                "[broker]\nbroker_typ = \"ibkr\"\nbase_url = \"http://127.0.0.1:1\"\n\n"
                "[acount]\nid = \"DU1\"\n");
  const RunResult run = run_cli({"-c", path.string(), "status"});
  const std::string said =
      "[config] unknown key broker.broker_typ (line 2) ignored: did you mean broker_type?\n"
      "[config] unknown key acount (line 5) ignored: did you mean account?\n";
  ASSERT_TRUE(run.err.starts_with(said)) << run;
  RunResult rest = run;
  rest.err.erase(0, said.size());
  EXPECT_TRUE(connect_failed_after(rest, "Connecting to http://127.0.0.1:1...\n")) << run;
  EXPECT_EQ(run.exit_status, 1);
}

// version reads no configuration and connects nowhere: it works where
// nothing else would (no HOME, a configuration that does not exist).
TEST(CliRun, VersionNeedsNoConfiguration) {
  ProcessOptions options;
  options.env = {{"HOME", std::nullopt}};
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"version"},
        std::vector<std::string>{"-c", "/nonexistent.toml", "version"}}) {
    const RunResult run = run_cli(args, options);
    EXPECT_EQ(run.exit_status, 0) << run;
    EXPECT_EQ(run.out, "vexmoor-cli " VEXMOOR_VERSION "\n") << run;
    EXPECT_EQ(run.err, "") << run;
  }
  // A flag is no way to ask.
  EXPECT_EQ(run_cli({"--version"}).exit_status, 2);
}

}  // namespace
}  // namespace vexmoor
