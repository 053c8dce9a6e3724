// The command-line parser: what it yields and with which exit status it ends.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "args.hpp"
#include "command_suggest.hpp"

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
      {"status", "-c", "x.toml"},
      {"bogus"},
      {"-c", "x.toml"},
      {"status", "orders"},
      {"-c"},
      {"-c", "a", "-c", "b", "status"},
      {"--version"},
      {"help", "bogus"},
      {"status", "extra"},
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
  EXPECT_TRUE(
      full.out.starts_with("Quillon Trader CLI\nUsage: vexmoor-cli [OPTIONS] SUBCOMMAND\n"));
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

TEST(ParseCommandLine, TradingCommandsAndTheirOptions) {
  const Parsed buy = parse({"-c", "x.toml", "buy", "AAPL", "10"});
  ASSERT_TRUE(buy.outcome.cli) << buy.err;
  const Cli& b = *buy.outcome.cli;
  EXPECT_EQ(b.command, CliCommand::Buy);
  EXPECT_EQ(b.config, "x.toml");
  EXPECT_EQ(b.order.symbol, "AAPL");
  EXPECT_EQ(b.order.side, OrderSide::Buy);
  EXPECT_EQ(b.order.quantity, 10.0);
  EXPECT_EQ(b.order.type, OrderType::Market);
  EXPECT_EQ(b.order.limit_price, std::nullopt);
  EXPECT_EQ(b.order.time_in_force, TimeInForce::Day);
  EXPECT_FALSE(b.yes);
  EXPECT_FALSE(b.json);
  EXPECT_EQ(b.wait, std::chrono::seconds(10));

  const Parsed sell = parse({"sell", "EUR/USD", "1e3", "--limit", "1.0851", "--tif", "gtc", "--yes",
                             "--wait", "2.5", "--json"});
  ASSERT_TRUE(sell.outcome.cli) << sell.err;
  const Cli& s = *sell.outcome.cli;
  EXPECT_EQ(s.command, CliCommand::Sell);
  EXPECT_EQ(s.order.side, OrderSide::Sell);
  EXPECT_EQ(s.order.quantity, 1000.0);
  EXPECT_EQ(s.order.type, OrderType::Limit);
  EXPECT_EQ(s.order.limit_price, 1.0851);
  EXPECT_EQ(s.order.time_in_force, TimeInForce::Gtc);
  EXPECT_TRUE(s.yes);
  EXPECT_TRUE(s.json);
  EXPECT_EQ(s.wait, std::chrono::milliseconds(2500));

  const struct {
    std::vector<std::string> args;
    CliCommand command;
    std::string target;
    bool half;
    bool json;
  } cases[] = {
      {{"cancel", "700001", "--yes"}, CliCommand::Cancel, "700001", false, false},
      {{"close", "AAPL", "--half", "--wait", "0"}, CliCommand::Close, "AAPL", true, false},
      {{"close", "POS-1", "--json"}, CliCommand::Close, "POS-1", false, true},
      {{"search", "apple inc"}, CliCommand::Search, "apple inc", false, false},
      {{"instrument", "EUR/USD", "--json"}, CliCommand::Instrument, "EUR/USD", false, true},
      {{"status", "--json"}, CliCommand::Status, "", false, true},
      {{"positions", "--json"}, CliCommand::Positions, "", false, true},
      {{"orders", "--json"}, CliCommand::Orders, "", false, true},
      {{"accounts", "--json"}, CliCommand::Accounts, "", false, true},
  };
  for (const auto& c : cases) {
    const Parsed parsed = parse(c.args);
    ASSERT_TRUE(parsed.outcome.cli) << c.args.front() << "\n" << parsed.err;
    EXPECT_EQ(parsed.outcome.cli->command, c.command);
    EXPECT_EQ(parsed.outcome.cli->target, c.target);
    EXPECT_EQ(parsed.outcome.cli->half, c.half);
    EXPECT_EQ(parsed.outcome.cli->json, c.json);
    EXPECT_EQ(parsed.out + parsed.err, "");
  }
  EXPECT_TRUE(is_order_command(CliCommand::Close));
  EXPECT_FALSE(is_order_command(CliCommand::Search));

  // --wide belongs to orders alone.
  const Parsed wide = parse({"orders", "--wide"});
  ASSERT_TRUE(wide.outcome.cli) << wide.err;
  EXPECT_TRUE(wide.outcome.cli->wide);
  EXPECT_FALSE(parse({"orders"}).outcome.cli->wide);
  EXPECT_EQ(parse({"positions", "--wide"}).outcome.exit_status, 2);
}

// The options name the type: --stop a STOP, with --limit a STOP_LIMIT,
// --trail or --trail-percent a trailing stop; protection as prices or
// offsets; modify's changes; flatten's scope.
TEST(ParseCommandLine, StopsProtectionModifyAndFlatten) {
  const struct {
    std::vector<std::string> args;
    OrderType type;
    std::optional<double> stop, limit, amount, percent;
    std::optional<Protection> protection;
    ProtectionOffsets offsets;
  } orders[] = {
      {{"sell", "AAPL", "10", "--stop", "185"}, OrderType::Stop, 185.0, {}, {}, {}, {}, {}},
      {{"buy", "AAPL", "10", "--stop", "190", "--limit", "190.5"},
       OrderType::StopLimit,
       190.0,
       190.5,
       {},
       {},
       {},
       {}},
      {{"sell", "AAPL", "10", "--trail", "0.5"}, OrderType::TrailingStop, {}, {}, 0.5, {}, {}, {}},
      {{"sell", "AAPL", "10", "--trail-percent", "1.5"},
       OrderType::TrailingStop,
       {},
       {},
       {},
       1.5,
       {},
       {}},
      {{"buy", "AAPL", "10", "--limit", "190", "--sl", "185", "--tp", "200"},
       OrderType::Limit,
       {},
       190.0,
       {},
       {},
       Protection{185.0, 200.0},
       {}},
      {{"buy", "AAPL", "10", "--sl-offset", "2.5", "--tp", "200"},
       OrderType::Market,
       {},
       {},
       {},
       {},
       Protection{std::nullopt, 200.0},
       {2.5, std::nullopt}},
      {{"sell", "AAPL", "10", "--tp-offset", "5"},
       OrderType::Market,
       {},
       {},
       {},
       {},
       {},
       {std::nullopt, 5.0}},
  };
  for (const auto& c : orders) {
    const Parsed parsed = parse(c.args);
    ASSERT_TRUE(parsed.outcome.cli) << parsed.err;
    const Cli& cli = *parsed.outcome.cli;
    EXPECT_EQ(cli.order.type, c.type) << parsed.err;
    EXPECT_EQ(cli.order.stop_price, c.stop);
    EXPECT_EQ(cli.order.limit_price, c.limit);
    EXPECT_EQ(cli.order.trailing_amount, c.amount);
    EXPECT_EQ(cli.order.trailing_percent, c.percent);
    EXPECT_EQ(cli.order.protection, c.protection);
    EXPECT_EQ(cli.offsets.stop_loss, c.offsets.stop_loss);
    EXPECT_EQ(cli.offsets.take_profit, c.offsets.take_profit);
  }

  const Parsed modify = parse({"modify", "143", "--stop", "187.5", "--quantity", "5", "--yes"});
  ASSERT_TRUE(modify.outcome.cli) << modify.err;
  EXPECT_EQ(modify.outcome.cli->command, CliCommand::Modify);
  EXPECT_EQ(modify.outcome.cli->target, "143");
  EXPECT_EQ(modify.outcome.cli->changes.stop_price, 187.5);
  EXPECT_EQ(modify.outcome.cli->changes.quantity, 5.0);
  EXPECT_EQ(modify.outcome.cli->changes.limit_price, std::nullopt);

  const std::pair<std::vector<std::string>, FlattenScope> scopes[] = {
      {{"flatten"}, FlattenScope::Everything},
      {{"flatten", "--cancel-only", "--yes"}, FlattenScope::OrdersOnly},
      {{"flatten", "--close-only", "--json"}, FlattenScope::PositionsOnly},
  };
  for (const auto& [args, scope] : scopes) {
    const Parsed parsed = parse(args);
    ASSERT_TRUE(parsed.outcome.cli) << parsed.err;
    EXPECT_EQ(parsed.outcome.cli->command, CliCommand::Flatten);
    EXPECT_EQ(parsed.outcome.cli->scope, scope);
  }
  EXPECT_TRUE(is_order_command(CliCommand::Modify));
  EXPECT_TRUE(is_order_command(CliCommand::Flatten));

  const struct {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"sell", "AAPL", "10", "--stop", "0"},
       "Invalid stop price 0: give a number above zero, e.g. 190.50\n"},
      {{"sell", "AAPL", "10", "--trail", "-1"},
       "Invalid trailing amount -1: give a number above zero, e.g. --trail 0.50\n"},
      {{"sell", "AAPL", "10", "--trail", "1", "--stop", "185"},
       "A trailing stop takes no --stop or --limit: its stop follows the market by the distance\n"},
      {{"sell", "AAPL", "10", "--trail", "1", "--trail-percent", "2"},
       "Give --trail or --trail-percent, not both\n"},
      {{"buy", "AAPL", "10", "--stop", "190", "--limit", "189"},
       "A buy stop-limit's limit 189 is below its stop 190: give a limit at or above the stop\n"},
      {{"buy", "AAPL", "10", "--limit", "190", "--sl", "191"},
       "A buy's stop-loss 191 is not below its entry 190: give a stop-loss below it\n"},
      {{"buy", "AAPL", "10", "--sl", "185", "--sl-offset", "2"},
       "Give --sl or --sl-offset, not both\n"},
      {{"buy", "AAPL", "10", "--tp-offset", "x"},
       "Invalid take-profit offset x: give a number above zero, e.g. --tp-offset 5\n"},
      {{"modify", "143"}, "Nothing to change: give --limit, --stop or --quantity\n"},
      {{"modify", "143", "--quantity", "0"},
       "Invalid quantity 0: give a number above zero, e.g. 10\n"},
      {{"modify", "", "--stop", "1"}, "The order id is empty: give one\n"},
      {{"flatten", "--cancel-only", "--close-only"},
       "Give --cancel-only or --close-only, not both\n"},
  };
  for (const auto& c : refused) {
    const Parsed parsed = parse(c.args);
    EXPECT_FALSE(parsed.outcome.cli.has_value()) << c.err;
    EXPECT_EQ(parsed.outcome.exit_status, 2) << c.err;
    EXPECT_EQ(parsed.err, c.err);
  }
}

// Bad input is refused before anything connects: one line naming the fix.
TEST(ParseCommandLine, BadTradingInputNamesTheFix) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"buy", "AAPL", "0"}, "Invalid quantity 0: give a number above zero, e.g. 10\n"},
      {{"buy", "AAPL", "-5"}, "Invalid quantity -5: give a number above zero, e.g. 10\n"},
      {{"sell", "AAPL", "nan"}, "Invalid quantity nan: give a number above zero, e.g. 10\n"},
      {{"sell", "AAPL", "inf"}, "Invalid quantity inf: give a number above zero, e.g. 10\n"},
      {{"buy", "AAPL", "ten"}, "Invalid quantity ten: give a number above zero, e.g. 10\n"},
      {{"buy", "AAPL", "10 "}, "Invalid quantity 10 : give a number above zero, e.g. 10\n"},
      {{"buy", "AAPL", "1e999"}, "Invalid quantity 1e999: give a number above zero, e.g. 10\n"},
      {{"buy", "AAPL", "10", "--limit", "0"},
       "Invalid limit price 0: give a number above zero, e.g. 150.25\n"},
      {{"buy", "AAPL", "10", "--limit", "-1.5"},
       "Invalid limit price -1.5: give a number above zero, e.g. 150.25\n"},
      {{"buy", "AAPL", "10", "--limit", "nan"},
       "Invalid limit price nan: give a number above zero, e.g. 150.25\n"},
      {{"buy", "AAPL", "10", "--limit", "abc"},
       "Invalid limit price abc: give a number above zero, e.g. 150.25\n"},
      {{"buy", "AAPL", "10", "--tif", "FOK"}, "Unknown time in force FOK: use DAY, GTC or IOC\n"},
      {{"buy", "", "10"}, "The symbol is empty: give one\n"},
      {{"buy", "AA\x1b[2JPL", "10"},
       "The symbol holds a control character (0x1B): type it without one\n"},
      {{"buy", "AAPL\n", "10"},
       "The symbol holds a control character (0x0A): type it without one\n"},
      {{"cancel", ""}, "The order id is empty: give one\n"},
      {{"cancel", "7\t1"}, "The order id holds a control character (0x09): type it without one\n"},
      {{"close", "\x7f"}, "The symbol holds a control character (0x7F): type it without one\n"},
      {{"instrument", "\xff"}, "The symbol is not valid UTF-8: type it again\n"},
      {{"search", ""}, "The search text is empty: give one\n"},
      {{"buy", "AAPL", "10", "--wait", "-1"},
       "Invalid --wait -1: give the seconds to follow the outcome, 0 to 3600, e.g. 10\n"},
      {{"cancel", "1", "--wait", "4000"},
       "Invalid --wait 4000: give the seconds to follow the outcome, 0 to 3600, e.g. 10\n"},
      {{"close", "AAPL", "--wait", "soon"},
       "Invalid --wait soon: give the seconds to follow the outcome, 0 to 3600, e.g. 10\n"},
      {{"buy", "AAPL"}, "QUANTITY is required\nRun with --help for more information.\n"},
      {{"close", "AAPL", "--half", "--limit", "5"},
       "The following arguments were not expected: 5 --limit\nRun with --help for more "
       "information.\n"},
  };
  for (const auto& c : cases) {
    const Parsed parsed = parse(c.args);
    EXPECT_FALSE(parsed.outcome.cli.has_value()) << c.err;
    EXPECT_EQ(parsed.outcome.exit_status, 2) << c.err;
    EXPECT_EQ(parsed.out, "");
    EXPECT_EQ(parsed.err, c.err);
  }
}

TEST(ParseCommandLine, FillsAndPnl) {
  const Parsed plain = parse({"fills"});
  ASSERT_TRUE(plain.outcome.cli) << plain.err;
  EXPECT_EQ(plain.outcome.cli->command, CliCommand::Fills);
  EXPECT_EQ(plain.outcome.cli->since_ms, std::nullopt);
  EXPECT_EQ(plain.outcome.cli->fill_symbol, std::nullopt);
  EXPECT_FALSE(plain.outcome.cli->csv);
  EXPECT_FALSE(plain.outcome.cli->json);

  const Parsed all =
      parse({"-c", "x.toml", "fills", "--since", "2024-02-29", "--symbol", "EUR/USD", "--csv"});
  ASSERT_TRUE(all.outcome.cli) << all.err;
  EXPECT_EQ(all.outcome.cli->since_text, "2024-02-29");
  ASSERT_TRUE(all.outcome.cli->since_ms);
  EXPECT_EQ(all.outcome.cli->fill_symbol, "EUR/USD");
  EXPECT_TRUE(all.outcome.cli->csv);
  EXPECT_TRUE(parse({"fills", "--json"}).outcome.cli->json);

  const Parsed pnl = parse({"pnl", "--json"});
  ASSERT_TRUE(pnl.outcome.cli) << pnl.err;
  EXPECT_EQ(pnl.outcome.cli->command, CliCommand::Pnl);
  EXPECT_TRUE(pnl.outcome.cli->json);

  // Bad input: one line naming the fix, status 2.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } bad[] = {
      {{"fills", "--json", "--csv"}, "--json and --csv exclude each other: give one of them\n"},
      {{"fills", "--since", "yesterday"},
       "Invalid --since yesterday: give a day as YYYY-MM-DD, today or earlier, e.g. 2026-04-06\n"},
      {{"fills", "--since", "2025-02-29"},
       "Invalid --since 2025-02-29: give a day as YYYY-MM-DD, today or earlier, e.g. 2026-04-06\n"},
      {{"fills", "--since", "9999-12-31"}, "--since 9999-12-31 lies in the future: give today ("},
      {{"fills", "--symbol", ""}, "The symbol is empty: give one\n"},
      {{"pnl", "--csv"},
       "The following argument was not expected: --csv\nRun with --help for more information.\n"},
  };
  for (const auto& c : bad) {
    const Parsed parsed = parse(c.args);
    EXPECT_FALSE(parsed.outcome.cli.has_value()) << c.err;
    EXPECT_EQ(parsed.outcome.exit_status, 2) << c.err;
    EXPECT_EQ(parsed.out, "");
    EXPECT_TRUE(parsed.err.starts_with(c.err)) << parsed.err;
  }
  for (const char* part :
       {"--since YYYY-MM-DD", "--symbol SYMBOL", "--json", "--csv", "Example: vexmoor-cli fills"}) {
    EXPECT_NE(parse({"fills", "--help"}).out.find(part), std::string::npos) << part;
  }
}

TEST(ParseCommandLine, SlipsGetAHelpfulMessage) {
  const std::string commands =
      "Commands: status, positions, orders, accounts, probe-history, fills, pnl, buy, sell, "
      "cancel, modify, close, "
      "flatten, search, instrument, journal, reconcile, risk, quote, watch, tui, guard, version, "
      "help\n";
  const std::string more = "Run with --help for more information.\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"bogus"}, "Unknown command: bogus\n" + commands + more},
      {{"position"}, "Unknown command: position\nDid you mean positions?\n" + commands + more},
      {{"-c", "x.toml", "Status"},
       "Unknown command: Status\nDid you mean status?\n" + commands + more},
      {{"acount"}, "Unknown command: acount\nDid you mean accounts?\n" + commands + more},
      {{"\x1b]0;x\x07"}, "Unknown command: \xEF\xBF\xBD]0;x\xEF\xBF\xBD\n" + commands + more},
      {{"status", "-c", "x.toml"},
       "-c goes before the command: vexmoor-cli -c x.toml status\n" + more},
      {{"buy", "AAPL", "10", "--config", "my file.toml", "--yes"},
       "-c goes before the command: vexmoor-cli --config 'my file.toml' buy AAPL 10 --yes\n" +
           more},
      {{"-c", "a.toml", "orders", "--config=b.toml"},
       "-c goes before the command: vexmoor-cli -c a.toml --config=b.toml orders\n" + more},
      {{"orders", "-c"}, "-c goes before the command: vexmoor-cli -c CONFIG orders\n" + more},
  };
  for (const auto& c : cases) {
    const Parsed parsed = parse(c.args);
    EXPECT_EQ(parsed.outcome.exit_status, 2) << c.err;
    EXPECT_EQ(parsed.out, "");
    EXPECT_EQ(parsed.err, c.err);
  }
}

TEST(ParseCommandLine, HelpListsTheCommandsInGroupsAndEndsWithAFooter) {
  const std::string help = parse({"--help"}).out;
  const std::size_t reports = help.find("\nReports:\n  status ");
  const std::size_t trading = help.find("\nTrading:\n  buy ");
  ASSERT_NE(reports, std::string::npos) << help;
  ASSERT_NE(trading, std::string::npos) << help;
  EXPECT_LT(reports, trading);
  for (const char* name : {"sell", "cancel", "close", "search", "instrument"}) {
    EXPECT_NE(help.find(std::string("\n  ") + name + " ", trading), std::string::npos) << name;
  }
  EXPECT_NE(help.find("~/.config/vexmoor/config.toml"), std::string::npos);
  EXPECT_NE(help.find("VEXMOOR_DEBUG"), std::string::npos);
  EXPECT_NE(help.find("Exit status: 0 done; 1 "), std::string::npos);

  for (const char* command : {"status", "buy", "sell", "cancel", "close", "search", "instrument"}) {
    const Parsed sub = parse({command, "--help"});
    EXPECT_EQ(sub.outcome.exit_status, 0);
    EXPECT_NE(sub.out.find(std::string("\nExample: vexmoor-cli ") + command), std::string::npos)
        << sub.out;
  }
  const std::string buy = parse({"buy", "--help"}).out;
  for (const char* part : {"SYMBOL", "QUANTITY", "--limit PRICE", "--tif DAY|GTC|IOC", "--yes",
                           "--wait SECONDS", "--json"}) {
    EXPECT_NE(buy.find(part), std::string::npos) << part;
  }
}

TEST(CommandSuggest, NearestCommandAndTheMovedOption) {
  const std::vector<std::string> names = {"status", "positions", "orders", "accounts",
                                          "buy",    "sell",      "close"};
  const struct {
    const char* word;
    std::optional<std::string> nearest;
  } cases[] = {
      {"position", "positions"}, {"ordres", "orders"},    {"by", "buy"},       {"SELL", "sell"},
      {"clsoe", "close"},        {"bogus", std::nullopt}, {"x", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(nearest_command(c.word, names), c.nearest) << c.word;
  EXPECT_EQ(shell_word("it's"), "'it'\\''s'");
  EXPECT_EQ(shell_word(""), "''");
  EXPECT_EQ(shell_word("a/b.toml"), "a/b.toml");
}

}  // namespace
}  // namespace vexmoor::cli
