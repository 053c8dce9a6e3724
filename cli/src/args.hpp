// The command line: `vexmoor-cli [-c|--config <CONFIG>] <command> [arguments]`.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "vexmoor/flatten.hpp"
#include "vexmoor/trading.hpp"

namespace vexmoor::cli {

enum class CliCommand {
  Status,
  Positions,
  Orders,
  Accounts,
  ProbeHistory,
  Buy,
  Sell,
  Cancel,
  Modify,
  Close,
  Flatten,
  Search,
  Instrument,
  Quote,
  Watch,
  Tui,
  Journal,
  Reconcile,
  Version,
  Fills,
  Pnl,
  Risk,
  Guard,
};

struct Cli {
  std::optional<std::string> config;  // the --config value, passed on unchanged
  CliCommand command = CliCommand::Status;
  bool json = false;  // --json: one JSON document on stdout instead of text
  // buy, sell: the order as given (symbol, side, quantity, type, prices,
  // protection as prices, time in force).
  OrderRequest order;
  // buy, sell: --sl-offset and --tp-offset, priced from the entry later.
  ProtectionOffsets offsets;
  // modify: what to change.
  OrderChanges changes;
  // flatten: what to cancel and close.
  FlattenScope scope = FlattenScope::Everything;
  // cancel, modify: the order id; close: the symbol or position code;
  // search: the text; instrument: the symbol; risk: "reset" or empty.
  std::string target;
  // quote: the symbols; watch: the --quotes symbols.
  std::vector<std::string> symbols;
  // fills, journal: --since (or journal --today) as the local midnight of
  // that day. Absent: fills shows today, the journal everything.
  std::optional<std::int64_t> since_ms;
  std::optional<std::string> since_text;   // "YYYY-MM-DD" as given
  std::optional<std::string> fill_symbol;  // fills --symbol
  bool csv = false;                        // fills, journal --csv
  bool half = false;                       // close --half
  bool wide = false;                       // orders --wide: the id, filled and stop columns too
  bool yes = false;                        // --yes: send without asking
  std::chrono::milliseconds wait{10'000};  // --wait: how long to follow an order's outcome
};

// A parsed command line, or the exit status to end with at once: 0 after
// help, 2 after any command-line error. The parser's texts are already
// written then (help to `out`, errors and help-without-arguments to `err`).
struct ParseOutcome {
  std::optional<Cli> cli;
  int exit_status = 0;
};

// `args` are the arguments after the program name.
ParseOutcome parse_command_line(const std::vector<std::string>& args, std::ostream& out,
                                std::ostream& err);

// Whether the command sends something to the broker (and asks first).
bool is_order_command(CliCommand command);

}  // namespace vexmoor::cli
