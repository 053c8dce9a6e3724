#include "args.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <sstream>
#include <string_view>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "command_suggest.hpp"
#include "since_date.hpp"
#include "vexmoor/clock.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli {
namespace {

constexpr std::string_view program_name = "vexmoor-cli";

// Command-line errors all end with status 2, whatever code the parser uses.
constexpr int usage_error_status = 2;

constexpr const char* kMoreInformation = "Run with --help for more information.\n";

// What the parser fills in, before the values are checked.
struct RawArgs {
  std::string symbol;
  std::string quantity;
  std::string limit;
  std::string stop;
  std::string trail;
  std::string trail_percent;
  std::string stop_loss;
  std::string stop_loss_offset;
  std::string take_profit;
  std::string take_profit_offset;
  bool cancel_only = false;
  bool close_only = false;
  std::string tif = "DAY";
  std::string wait;
  std::string target;
  std::vector<std::string> symbols;  // quote's symbols, watch's --quotes
  std::string since;                 // fills, journal --since
  std::string fill_symbol;           // fills --symbol
  bool today = false;                // journal --today
  bool csv = false;                  // fills, journal --csv
  bool json = false;
  bool yes = false;
  bool half = false;
  bool wide = false;
  // Whether an option was given, asked of the command that was parsed.
  const CLI::App* parsed = nullptr;
  bool given(const char* option) const {
    const CLI::Option* found = parsed == nullptr ? nullptr : parsed->get_option_no_throw(option);
    return found != nullptr && found->count() > 0;
  }
};

using DefineArguments = void (*)(CLI::App&, RawArgs&);

void define_none(CLI::App&, RawArgs&) {}

void define_json(CLI::App& command, RawArgs& raw) {
  command.add_flag("--json", raw.json, "Print one JSON document instead of text");
}

void define_orders(CLI::App& command, RawArgs& raw) {
  command.add_flag("--wide", raw.wide, "Add the columns Id (the id cancel takes), Filled and Stop");
  define_json(command, raw);
}

// --yes, --wait and --json, the options of every command that sends.
void define_sending(CLI::App& command, RawArgs& raw) {
  command.add_flag("--yes", raw.yes,
                   "Send without asking (needed when standard input is not a terminal)");
  command
      .add_option("--wait", raw.wait, "Seconds to follow the outcome on the stream (default 10)")
      ->type_name("SECONDS");
  define_json(command, raw);
}

void define_order(CLI::App& command, RawArgs& raw) {
  command
      .add_option("SYMBOL", raw.symbol,
                  "The instrument's symbol, e.g. AAPL or EUR/USD (looked up first)")
      ->required()
      ->type_name("");
  command
      .add_option(
          "QUANTITY", raw.quantity,
          "How many units, a number above zero; a multiple of the instrument's quantity step")
      ->required()
      ->type_name("");
  command
      .add_option("--limit", raw.limit, "Limit price: a LIMIT order (without it: a MARKET order)")
      ->type_name("PRICE");
  command
      .add_option("--stop", raw.stop, "Stop price: a STOP order; with --limit, a STOP_LIMIT order")
      ->type_name("PRICE");
  command
      .add_option("--trail", raw.trail,
                  "A trailing stop this price distance behind the market (IBKR)")
      ->type_name("AMOUNT");
  command
      .add_option("--trail-percent", raw.trail_percent,
                  "A trailing stop this percentage behind the market (IBKR)")
      ->type_name("P");
  command.add_option("--sl", raw.stop_loss, "Stop-loss price attached to the order")
      ->type_name("PRICE");
  command
      .add_option("--sl-offset", raw.stop_loss_offset,
                  "Stop-loss this price distance from the entry")
      ->type_name("D");
  command.add_option("--tp", raw.take_profit, "Take-profit price attached to the order")
      ->type_name("PRICE");
  command
      .add_option("--tp-offset", raw.take_profit_offset,
                  "Take-profit this price distance from the entry")
      ->type_name("D");
  command.add_option("--tif", raw.tif, "Time in force: DAY (default), GTC or IOC")
      ->type_name("DAY|GTC|IOC");
  define_sending(command, raw);
}

void define_modify(CLI::App& command, RawArgs& raw) {
  command.add_option("ORDER_ID", raw.target, "The order id, as `orders --json` shows it")
      ->required()
      ->type_name("");
  command.add_option("--limit", raw.limit, "New limit price (LIMIT and STOP_LIMIT orders)")
      ->type_name("PRICE");
  command.add_option("--stop", raw.stop, "New stop price (STOP and STOP_LIMIT orders)")
      ->type_name("PRICE");
  command.add_option("--quantity", raw.quantity, "New quantity, a number above zero")
      ->type_name("Q");
  define_sending(command, raw);
}

void define_flatten(CLI::App& command, RawArgs& raw) {
  command.add_flag("--cancel-only", raw.cancel_only, "Only cancel the account's pending orders");
  command.add_flag("--close-only", raw.close_only, "Only close the account's positions");
  define_sending(command, raw);
}

void define_cancel(CLI::App& command, RawArgs& raw) {
  command
      .add_option("ORDER_ID", raw.target,
                  "The order id or order chain id, as `orders --wide` shows it")
      ->required()
      ->type_name("");
  define_sending(command, raw);
}

void define_close(CLI::App& command, RawArgs& raw) {
  command.add_option("SYMBOL", raw.target, "The position's symbol, or its position code")
      ->required()
      ->type_name("");
  command.add_flag("--half", raw.half,
                   "Close half the position (rounded down) with an opposite MARKET order");
  define_sending(command, raw);
}

void define_search(CLI::App& command, RawArgs& raw) {
  command.add_option("TEXT", raw.target, "Part of a symbol or a description")
      ->required()
      ->type_name("");
  define_json(command, raw);
}

void define_instrument(CLI::App& command, RawArgs& raw) {
  command.add_option("SYMBOL", raw.target, "The instrument's symbol, e.g. AAPL or EUR/USD")
      ->required()
      ->type_name("");
  define_json(command, raw);
}

void define_quote(CLI::App& command, RawArgs& raw) {
  command.add_option("SYMBOL", raw.symbols, "The symbols to quote, e.g. AAPL EUR/USD")
      ->required()
      ->type_name("");
  command
      .add_option("--wait", raw.wait, "Seconds to wait for a bid and an ask of each (default 10)")
      ->type_name("SECONDS");
  command.add_flag("--json", raw.json, "Print one JSON document instead of text");
}

void define_watch(CLI::App& command, RawArgs& raw) {
  command.add_flag("--json", raw.json,
                   "One JSON object per line instead of text (never the full screen)");
  command.add_option("--quotes", raw.symbols, "Also follow the quotes of these symbols")
      ->type_name("SYMBOL");
}

void define_journal(CLI::App& command, RawArgs& raw) {
  command.add_flag("--today", raw.today, "Only what was sent today (since local midnight)");
  command.add_option("--since", raw.since, "Only what was sent since this local date")
      ->type_name("YYYY-MM-DD");
  command.add_flag("--json", raw.json, "Print one JSON document instead of text");
  command.add_flag("--csv", raw.csv, "Print CSV (a header row, RFC 4180 quoting) instead of text");
}

void define_fills(CLI::App& command, RawArgs& raw) {
  command.add_option("--since", raw.since, "Fills from this day on (local time; default: today)")
      ->type_name("YYYY-MM-DD");
  command.add_option("--symbol", raw.fill_symbol, "Only the fills of this symbol")
      ->type_name("SYMBOL");
  define_json(command, raw);
  command.add_flag("--csv", raw.csv, "Print CSV for a spreadsheet (a header row, RFC 4180)");
}

void define_risk(CLI::App& command, RawArgs& raw) {
  command
      .add_option(
          "ACTION", raw.target,
          "reset: start the day's figures again from the equity now (after a lost state file)")
      ->type_name("[reset]");
  define_json(command, raw);
}

void define_guard(CLI::App& command, RawArgs& raw) {
  command.add_flag("--json", raw.json, "One JSON object per line instead of text");
}

struct CommandEntry {
  const char* name;
  const char* group;  // the heading it is listed under in the help
  const char* help;
  const char* example;  // ends the command's own help
  CliCommand command;
  DefineArguments define;
};

constexpr const char* kReports = "Reports";
constexpr const char* kTrading = "Trading";
constexpr const char* kLive = "Live";
constexpr const char* kProgram = "Program";

// Every command, in the order of the help.
constexpr std::array<CommandEntry, 23> commands{{
    {"status", kReports, "Connect and show account status", "vexmoor-cli status --json",
     CliCommand::Status, define_json},
    {"positions", kReports, "Connect and show open positions", "vexmoor-cli positions --json",
     CliCommand::Positions, define_json},
    {"orders", kReports, "Connect and show pending orders", "vexmoor-cli orders --json",
     CliCommand::Orders, define_orders},
    {"accounts", kReports, "Show accounts", "vexmoor-cli accounts --json", CliCommand::Accounts,
     define_json},
    {"probe-history", kReports, "Probe trade journal and trade history endpoints (dumps raw JSON)",
     "vexmoor-cli probe-history", CliCommand::ProbeHistory, define_none},
    {"fills", kReports,
     "Show today's fills (or since a day): price, quantity, commission, realised P&L",
     "vexmoor-cli fills --since 2026-04-01 --csv > fills.csv", CliCommand::Fills, define_fills},
    {"pnl", kReports, "Show the day's P&L: realised, unrealised, daily, and per position",
     "vexmoor-cli pnl --json", CliCommand::Pnl, define_json},
    {"buy", kTrading,
     "Buy: MARKET, LIMIT (--limit), STOP (--stop), trailing stop (--trail); --sl/--tp protect it",
     "vexmoor-cli buy AAPL 10 --limit 150.25 --sl 145 --tp 160 --tif GTC", CliCommand::Buy,
     define_order},
    {"sell", kTrading,
     "Sell: MARKET, LIMIT (--limit), STOP (--stop), trailing stop (--trail); --sl/--tp protect it",
     "vexmoor-cli sell AAPL 100 --stop 185 --tif GTC", CliCommand::Sell, define_order},
    {"cancel", kTrading, "Cancel a pending order", "vexmoor-cli cancel 700001", CliCommand::Cancel,
     define_cancel},
    {"modify", kTrading, "Change a pending order's limit, stop or quantity (IBKR)",
     "vexmoor-cli modify 143 --stop 187.50", CliCommand::Modify, define_modify},
    {"close", kTrading, "Close a position, or half of it", "vexmoor-cli close AAPL --half",
     CliCommand::Close, define_close},
    {"flatten", kTrading, "Cancel every pending order of the account, then close every position",
     "vexmoor-cli flatten --yes", CliCommand::Flatten, define_flatten},
    {"search", kTrading, "Search the broker's symbols", "vexmoor-cli search apple",
     CliCommand::Search, define_search},
    {"instrument", kTrading, "Show an instrument's details", "vexmoor-cli instrument EUR/USD",
     CliCommand::Instrument, define_instrument},
    {"journal", kTrading, "Show the order journal: what was sent and what became of it",
     "vexmoor-cli journal --today", CliCommand::Journal, define_journal},
    {"reconcile", kTrading, "Look up on the broker every journal entry whose outcome is not known",
     "vexmoor-cli reconcile", CliCommand::Reconcile, define_json},
    {"risk", kTrading,
     "Show the account's risk rules, the day's loss, drawdown and orders, and what they refuse now",
     "vexmoor-cli risk --json", CliCommand::Risk, define_risk},
    {"quote", kLive, "Show bid, ask and last of symbols, from the live stream",
     "vexmoor-cli quote AAPL MSFT --wait 5", CliCommand::Quote, define_quote},
    {"watch", kLive,
     "Follow the account live until Ctrl-C: full screen on a terminal, else one line per event",
     "vexmoor-cli watch --quotes EUR/USD GBP/USD", CliCommand::Watch, define_watch},
    {"tui", kLive, "Full-screen trading: live account, watchlist and the configured hotkeys",
     "vexmoor-cli tui", CliCommand::Tui, define_none},
    {"guard", kLive,
     "Watch the risk rules until Ctrl-C: at the daily loss or drawdown limit lock, and flatten if "
     "asked",
     "vexmoor-cli guard --json", CliCommand::Guard, define_guard},
    {"version", kProgram, "Print the program's version (no configuration, no connection)",
     "vexmoor-cli version", CliCommand::Version, define_none},
}};

constexpr const char* kHelpFooter =
    "A command's arguments and an example: vexmoor-cli help COMMAND\n"
    "Configuration: ~/.config/vexmoor/config.toml, or the file given with -c\n"
    "  (-c goes before the command).\n"
    "Environment: VEXMOOR_DEBUG (any value) adds debug traces on standard error.\n"
    "Exit status: 0 done; 1 the configuration, the connection or the broker\n"
    "  failed, the broker refused, or an order was not confirmed in time;\n"
    "  2 a command-line error, or an order not confirmed with --yes or at the prompt;\n"
    "  3 an order's outcome is unknown (vexmoor-cli reconcile looks it up);\n"
    "  130 Ctrl-C while an order's outcome was followed.";

// The parser's messages repeat what was typed, which may hold escape
// sequences.
void write_safe_lines(std::ostream& err, const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t stop = end == std::string::npos ? text.size() : end + 1;
    err << terminal_safe_line(std::string_view(text).substr(start, stop - start));
    start = stop;
  }
}

// The top-level help, whichever subcommand the parser has selected.
std::string full_help(CLI::App& app) {
  return app.get_formatter()->make_help(&app, std::string(program_name),
                                        CLI::AppFormatMode::Normal);
}

CLI::App* find_subcommand(CLI::App& app, const std::string& name) {
  const auto all = app.get_subcommands({});
  const auto found = std::find_if(all.begin(), all.end(),
                                  [&](const CLI::App* sub) { return sub->get_name() == name; });
  return found == all.end() ? nullptr : *found;
}

// `help` alone prints the full help, `help <subcommand>` that subcommand's.
ParseOutcome run_help(CLI::App& app, const std::vector<std::string>& names, std::ostream& out,
                      std::ostream& err) {
  if (names.empty()) {
    out << full_help(app);
    return {std::nullopt, 0};
  }
  CLI::App* sub = names.size() == 1 ? find_subcommand(app, names.front()) : nullptr;
  if (sub == nullptr) {
    err << "help: unknown subcommand: " << terminal_safe(names.front()) << "\n" << kMoreInformation;
    return {std::nullopt, usage_error_status};
  }
  // The same text as `<subcommand> --help`, usage line included.
  out << sub->help(std::string(program_name));
  return {std::nullopt, 0};
}

std::vector<std::string> command_names() {
  std::vector<std::string> names;
  for (const CommandEntry& entry : commands) names.emplace_back(entry.name);
  names.emplace_back("help");
  return names;
}

// Only the plain forms: "-cat" after a command is more likely a value.
bool is_config_option(std::string_view arg) {
  return arg == "-c" || arg == "--config" || arg.starts_with("--config=");
}

// Where the command stands among the arguments: the first one that is not
// the top-level -c option (with its value) or another option.
std::optional<std::size_t> command_position(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-c" || arg == "--config") {
      ++i;
      continue;
    }
    if (arg.starts_with("-")) continue;
    return i;
  }
  return std::nullopt;
}

// Mistakes the parser would only answer vaguely: an unknown command, and -c
// given after the command. Returns the exit status when it found one.
std::optional<int> check_command_word(const std::vector<std::string>& args, std::ostream& err) {
  const auto position = command_position(args);
  if (!position) return std::nullopt;
  const std::string& word = args[*position];
  const std::vector<std::string> names = command_names();
  if (std::find(names.begin(), names.end(), word) == names.end()) {
    err << "Unknown command: " << terminal_safe(word) << "\n";
    if (auto near = nearest_command(word, names)) err << "Did you mean " << *near << "?\n";
    err << "Commands: " << fmt::format("{}", fmt::join(names, ", ")) << "\n" << kMoreInformation;
    return usage_error_status;
  }
  if (word == "help") return std::nullopt;
  for (std::size_t i = *position + 1; i < args.size(); ++i) {
    if (!is_config_option(args[i])) continue;
    err << "-c goes before the command: " << terminal_safe(config_moved_first(args, *position, i))
        << "\n"
        << kMoreInformation;
    return usage_error_status;
  }
  return std::nullopt;
}

// A number as typed: all of the text, nothing else.
std::optional<double> parse_number(std::string_view text) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A price option's number, finite and above zero; else the error naming it.
std::optional<std::string> read_price(const RawArgs& raw, const char* option,
                                      const std::string& text, std::string_view what,
                                      std::string_view example, std::optional<double>& out) {
  if (!raw.given(option)) return std::nullopt;
  const auto value = parse_number(text);
  if (!value || !std::isfinite(*value) || *value <= 0.0) {
    return fmt::format("Invalid {} {}: give a number above zero, e.g. {}", what, text, example);
  }
  out = *value;
  return std::nullopt;
}

// --stop, --trail, --trail-percent and the protection options of buy and
// sell; the type follows from them (a stop with --limit is a STOP_LIMIT).
std::optional<std::string> read_stops(const RawArgs& raw, Cli& cli) {
  OrderRequest& order = cli.order;
  if (auto bad = read_price(raw, "--stop", raw.stop, "stop price", "190.50", order.stop_price))
    return bad;
  if (order.stop_price) order.type = order.limit_price ? OrderType::StopLimit : OrderType::Stop;
  if (auto bad = read_price(raw, "--trail", raw.trail, "trailing amount", "--trail 0.50",
                            order.trailing_amount)) {
    return bad;
  }
  if (auto bad = read_price(raw, "--trail-percent", raw.trail_percent, "trailing percentage",
                            "--trail-percent 1.5", order.trailing_percent)) {
    return bad;
  }
  if (order.trailing_amount || order.trailing_percent) order.type = OrderType::TrailingStop;
  Protection protection;
  if (raw.given("--sl") && raw.given("--sl-offset"))
    return std::string("Give --sl or --sl-offset, not both");
  if (raw.given("--tp") && raw.given("--tp-offset"))
    return std::string("Give --tp or --tp-offset, not both");
  if (auto bad = read_price(raw, "--sl", raw.stop_loss, "stop-loss price", "--sl 185",
                            protection.stop_loss)) {
    return bad;
  }
  if (auto bad = read_price(raw, "--tp", raw.take_profit, "take-profit price", "--tp 200",
                            protection.take_profit)) {
    return bad;
  }
  if (protection.stop_loss || protection.take_profit) order.protection = protection;
  if (auto bad = read_price(raw, "--sl-offset", raw.stop_loss_offset, "stop-loss offset",
                            "--sl-offset 2.5", cli.offsets.stop_loss)) {
    return bad;
  }
  return read_price(raw, "--tp-offset", raw.take_profit_offset, "take-profit offset",
                    "--tp-offset 5", cli.offsets.take_profit);
}

// modify's --limit, --stop and --quantity; at least one.
std::optional<std::string> read_changes(const RawArgs& raw, OrderChanges& changes) {
  if (auto bad =
          read_price(raw, "--limit", raw.limit, "limit price", "150.25", changes.limit_price))
    return bad;
  if (auto bad = read_price(raw, "--stop", raw.stop, "stop price", "190.50", changes.stop_price))
    return bad;
  if (auto bad = read_price(raw, "--quantity", raw.quantity, "quantity", "10", changes.quantity))
    return bad;
  if (!changes.limit_price && !changes.stop_price && !changes.quantity) {
    return std::string("Nothing to change: give --limit, --stop or --quantity");
  }
  return std::nullopt;
}

// The longest --wait accepted: an hour.
constexpr double kMaxWaitSeconds = 3600.0;

std::optional<std::string> finish_journal(const RawArgs& raw, Cli& cli) {
  cli.csv = raw.csv;
  if (raw.json && raw.csv)
    return std::string("--json and --csv exclude each other: give one of them");
  if (raw.today && raw.given("--since"))
    return std::string("--today and --since exclude each other: give one of them");
  if (raw.today) {
    const SinceDate today = local_today(epoch_ms_now());
    cli.since_ms = today.midnight_ms;
    cli.since_text = today.text;
  } else if (raw.given("--since")) {
    const SinceParse since = parse_since_date(raw.since, epoch_ms_now());
    if (!since.date) return since.error;
    cli.since_ms = since.date->midnight_ms;
    cli.since_text = since.date->text;
  }
  return std::nullopt;
}

// Fills `cli` from the checked values; an error text naming the fix when one
// is wrong.
std::optional<std::string> finish(const RawArgs& raw, Cli& cli) {
  cli.json = raw.json;
  cli.yes = raw.yes;
  cli.half = raw.half;
  cli.wide = raw.wide;
  if (raw.given("--wait")) {
    const auto seconds = parse_number(raw.wait);
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0.0 || *seconds > kMaxWaitSeconds) {
      return fmt::format(
          "Invalid --wait {}: give the seconds to follow the outcome, 0 to 3600, e.g. 10",
          raw.wait);
    }
    cli.wait = std::chrono::milliseconds(std::llround(*seconds * 1000.0));
  }
  switch (cli.command) {
    case CliCommand::Buy:
    case CliCommand::Sell: {
      OrderRequest& order = cli.order;
      if (auto bad = check_name_text("symbol", raw.symbol)) return bad;
      order.symbol = raw.symbol;
      order.side = cli.command == CliCommand::Buy ? OrderSide::Buy : OrderSide::Sell;
      const auto quantity = parse_number(raw.quantity);
      if (!quantity)
        return fmt::format("Invalid quantity {}: give a number above zero, e.g. 10", raw.quantity);
      order.quantity = *quantity;
      if (raw.given("--limit")) {
        const auto price = parse_number(raw.limit);
        if (!price)
          return fmt::format("Invalid limit price {}: give a number above zero, e.g. 150.25",
                             raw.limit);
        order.type = OrderType::Limit;
        order.limit_price = *price;
      }
      if (auto bad = read_stops(raw, cli)) return bad;
      auto time_in_force = time_in_force_from_text(raw.tif);
      if (!time_in_force) return time_in_force.error().text();
      order.time_in_force = *time_in_force;
      return check_order_request(order);
    }
    case CliCommand::Cancel:
      cli.target = raw.target;
      return check_name_text("order id", raw.target);
    case CliCommand::Modify:
      cli.target = raw.target;
      if (auto bad = check_name_text("order id", raw.target)) return bad;
      return read_changes(raw, cli.changes);
    case CliCommand::Flatten:
      if (raw.cancel_only && raw.close_only)
        return std::string("Give --cancel-only or --close-only, not both");
      cli.scope = raw.cancel_only  ? FlattenScope::OrdersOnly
                  : raw.close_only ? FlattenScope::PositionsOnly
                                   : FlattenScope::Everything;
      return std::nullopt;
    case CliCommand::Close:
    case CliCommand::Instrument:
      cli.target = raw.target;
      return check_name_text("symbol", raw.target);
    case CliCommand::Search:
      cli.target = raw.target;
      return check_name_text("search text", raw.target);
    case CliCommand::Quote:
    case CliCommand::Watch:
      for (const std::string& symbol : raw.symbols) {
        if (auto bad = check_name_text("symbol", symbol)) return bad;
      }
      cli.symbols = raw.symbols;
      return std::nullopt;
    case CliCommand::Journal:
      return finish_journal(raw, cli);
    case CliCommand::Risk:
      cli.target = raw.target;
      if (!raw.target.empty() && raw.target != "reset") {
        return fmt::format("Unknown risk action {}: give none to see the rules, or reset",
                           raw.target);
      }
      return std::nullopt;
    case CliCommand::Fills: {
      if (raw.json && raw.csv)
        return std::string("--json and --csv exclude each other: give one of them");
      cli.csv = raw.csv;
      if (raw.given("--since")) {
        const SinceParse since = parse_since_date(raw.since, epoch_ms_now());
        if (!since.date) return since.error;
        cli.since_ms = since.date->midnight_ms;
        cli.since_text = since.date->text;
      }
      if (raw.given("--symbol")) {
        if (auto bad = check_name_text("symbol", raw.fill_symbol)) return bad;
        cli.fill_symbol = raw.fill_symbol;
      }
      return std::nullopt;
    }
    case CliCommand::Pnl:
    case CliCommand::Status:
    case CliCommand::Positions:
    case CliCommand::Orders:
    case CliCommand::Accounts:
    case CliCommand::ProbeHistory:
    case CliCommand::Tui:
    case CliCommand::Reconcile:
    case CliCommand::Version:
    case CliCommand::Guard:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

bool is_order_command(CliCommand command) {
  return command == CliCommand::Buy || command == CliCommand::Sell ||
         command == CliCommand::Cancel || command == CliCommand::Modify ||
         command == CliCommand::Close || command == CliCommand::Flatten;
}

ParseOutcome parse_command_line(const std::vector<std::string>& args, std::ostream& out,
                                std::ostream& err) {
  CLI::App app{"Quillon Trader CLI", std::string(program_name)};
  std::string config;
  CLI::Option* config_option =
      app.add_option("-c,--config", config, "Path to config file")->type_name("CONFIG");
  CliCommand command = CliCommand::Status;
  RawArgs raw;
  for (const CommandEntry& entry : commands) {
    CLI::App* sub = app.add_subcommand(entry.name, entry.help);
    sub->group(entry.group);
    sub->footer(std::string("Example: ") + entry.example);
    entry.define(*sub, raw);
    sub->callback([&command, &raw, sub, entry] {
      command = entry.command;
      raw.parsed = sub;
    });
  }
  // The parser's own help subcommand, listed after the commands.
  CLI::App* help =
      app.add_subcommand("help", "Print this help or the help of the given subcommand");
  help->group("Help");
  help->footer("Example: vexmoor-cli help buy");
  help->allow_extras();
  app.require_subcommand(1);
  app.footer(kHelpFooter);

  if (args.empty()) {
    err << full_help(app);
    return {std::nullopt, usage_error_status};
  }
  if (auto status = check_command_word(args, err)) return {std::nullopt, *status};

  try {
    // CLI11 takes the arguments in reverse order.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    std::ostringstream message;
    const int status = app.exit(error, out, message);
    write_safe_lines(err, message.str());
    return {std::nullopt, status == 0 ? 0 : usage_error_status};
  } catch (const std::exception& error) {
    err << terminal_safe(error.what()) << "\n";
    return {std::nullopt, usage_error_status};
  }

  if (help->parsed()) return run_help(app, help->remaining(), out, err);
  Cli cli;
  cli.command = command;
  if (config_option->count() > 0) cli.config = config;
  if (auto bad = finish(raw, cli)) {
    err << terminal_safe(*bad) << "\n";
    return {std::nullopt, usage_error_status};
  }
  return {cli, 0};
}

}  // namespace vexmoor::cli
